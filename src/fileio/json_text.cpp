/*
 * Writes compact JSON in one allocation. value_size walks the value and counts exactly the bytes
 * that append_value will write. json_text reserves that count, and append_value then writes each
 * string by copying the unescaped runs whole. The two walks must agree on every escape, comma and
 * colon, or the reserve falls short and the string regrows. Numbers, booleans and null are written
 * by dump in both walks.
 */
#include "fileio/json_text.h"

#include <cstdio>

#include "platform/utf8.h"

namespace penlume {
namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escaped(std::string& out, char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
      out += code;
    }
  }
}

std::size_t escaped_size(unsigned char c) {
  switch (c) {
    case '"': case '\\': case '\b': case '\f': case '\n': case '\r': case '\t': return 2;
    default: return 6;
  }
}

// Strings are checked and sized before a byte is written: the text is made in one piece of
// memory, as regrowing a large one costs more in fresh pages than the copying itself.
std::size_t string_size(const std::string& s) {
  // dump's own refusal of text that is not UTF-8, with its error.
  if (!is_valid_utf8(s)) json(s).dump();
  // Counts two quotes and every byte, then the extra length of each escape: "x\n" gives 2 + 2 + (2
  // - 1) = 5.
  std::size_t size = s.size() + 2;
  for (char c : s) {
    if (needs_escape(static_cast<unsigned char>(c))) size += escaped_size(static_cast<unsigned char>(c)) - 1;
  }
  return size;
}

std::size_t value_size(const json& v) {
  if (v.is_string()) return string_size(v.get_ref<const std::string&>());
  if (v.is_array() || v.is_object()) {
    // Counts two brackets plus one separator between each pair of elements, so an empty container
    // is 2.
    std::size_t size = 2 + (v.empty() ? 0 : v.size() - 1);
    if (v.is_array()) {
      for (const json& e : v) size += value_size(e);
    } else {
      // Each member adds its quoted key, a colon and its value: {"a":[1,"x\n"]} sums to 2 + 3 + 1
      // + (2 + 1 + 1 + 5) = 15.
      for (const auto& [key, member] : v.items()) size += string_size(key) + 1 + value_size(member);
    }
    return size;
  }
  return v.dump().size();
}

void append_string(std::string& out, const std::string& s) {
  out += '"';
  // run marks the first byte not yet copied, so a string with no escapable byte is copied in one
  // append.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); i++) {
    if (!needs_escape(static_cast<unsigned char>(s[i]))) continue;
    out.append(s, run, i - run);
    append_escaped(out, s[i]);
    run = i + 1;
  }
  out.append(s, run, std::string::npos);
  out += '"';
}

void append_value(std::string& out, const json& v) {
  if (v.is_string()) {
    append_string(out, v.get_ref<const std::string&>());
  } else if (v.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); i++) {
      if (i) out += ',';
      append_value(out, v[i]);
    }
    out += ']';
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : v.items()) {
      if (!first) out += ',';
      first = false;
      append_string(out, key);
      out += ':';
      append_value(out, member);
    }
    out += '}';
  } else {
    out += v.dump();
  }
}

}  // namespace

std::string json_text(const json& v) {
  std::string out;
  out.reserve(value_size(v));
  append_value(out, v);
  return out;
}

}  // namespace penlume
