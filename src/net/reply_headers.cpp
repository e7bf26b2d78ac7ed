/*
 * Collects a reply's header lines, one call per line from libcurl, into a JSON object keyed by
 * lower-cased name; a status line empties it, and freeze stops every later change.
 */
#include "net/reply_headers.h"

#include "net/request_headers.h"

namespace penlume::net {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool printable(std::string_view s) {
  for (unsigned char c : s) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

}  // namespace

void ReplyHeaders::line(std::string_view raw) {
  if (frozen_) return;
  // A status line from a redirect, an interim reply or a CONNECT answer discards what the previous
  // head gave.
  if (raw.substr(0, 5) == "HTTP/") {
    values_ = json::object();
    return;
  }
  std::size_t colon = raw.find(':');
  if (colon == std::string_view::npos) return;  // the blank line ending a head, or a folded line
  std::string name(raw.substr(0, colon));
  // A name holding a space, as in "Foo : x", is not a token, and the line is skipped.
  if (!is_http_token(name)) return;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view value = trim(raw.substr(colon + 1));
  // Example: "Content-Type:  text/html\r\n" stores "content-type" = "text/html"; a repeated name
  // overwrites the earlier value.
  values_[name] = printable(value) ? std::string(value) : std::string();
}

std::size_t ReplyHeaders::on_header(char* data, std::size_t, std::size_t n, void* self) {
  static_cast<ReplyHeaders*>(self)->line(std::string_view(data, n));
  // Returning n tells libcurl the whole line was taken; any other count would abort the transfer.
  return n;
}

}  // namespace penlume::net
