#include "platform/mail_link.h"

#include <array>
#include <optional>
#include <string_view>

namespace penlume {
namespace {

// Mail programs take more than these (attach=, attachment=, x-… headers): a link in a document
// could have a local file sent along, or headers set that the user never sees.
constexpr std::array<std::string_view, 6> kStandardFields = {"to", "cc", "bcc", "subject", "body", "in-reply-to"};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The field name as the mail program reads it: percent-decoded, in lower case; nothing when an
// escape is broken.
std::optional<std::string> field_name(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += lower(raw[i]);
      continue;
    }
    if (i + 2 >= raw.size()) return std::nullopt;
    int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += lower(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

bool is_standard_field(std::string_view field) {
  std::size_t eq = field.find('=');
  if (eq == std::string_view::npos) return false;
  auto name = field_name(field.substr(0, eq));
  if (!name) return false;
  for (std::string_view kept : kStandardFields) {
    if (*name == kept) return true;
  }
  return false;
}

bool is_mailto(std::string_view url) {
  constexpr std::string_view scheme = "mailto:";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (lower(url[i]) != scheme[i]) return false;
  }
  return true;
}

}  // namespace

std::string with_standard_mail_fields(const std::string& url) {
  if (!is_mailto(url)) return url;
  std::string_view text(url);
  // A mailto address has no fragment: whatever follows "#" is no part of the mail.
  text = text.substr(0, text.find('#'));
  std::size_t query = text.find('?');
  std::string out(text.substr(0, query));
  if (query == std::string_view::npos) return out;
  char joiner = '?';
  std::string_view rest = text.substr(query + 1);
  while (true) {
    std::size_t amp = rest.find('&');
    std::string_view field = rest.substr(0, amp);
    if (is_standard_field(field)) {
      out += joiner;
      out += field;
      joiner = '&';
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

}  // namespace penlume
