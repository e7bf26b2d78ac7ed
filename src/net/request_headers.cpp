/*
 * Checks header names and values before they reach libcurl, and appends header lines to a
 * curl_slist that a unique_ptr owns.
 */
#include "net/request_headers.h"

#include <new>

namespace penlume::net {

bool is_http_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Token characters are letters, digits and the listed symbols, so a colon, a space or a
    // control byte rejects the name.
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool is_safe_header_value(std::string_view s) {
  // The three-byte view includes the NUL, where a plain literal would end before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

namespace {

void append_line(HeaderList& list, const std::string& line) {
  // curl_slist_append returns the list's head, or null on failure; on failure the old list is left
  // as it was and is still owned by `list`.
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) throw std::bad_alloc();
  // Only an empty list gets a new head, which `list` must now own.
  if (!list) list.reset(grown);  // a longer list keeps its head
}

}  // namespace

void append_header(HeaderList& list, const std::string& name, const std::string& value) {
  append_line(list, value.empty() ? name + ";" : name + ": " + value);
}

void suppress_header(HeaderList& list, const std::string& name) { append_line(list, name + ":"); }

}  // namespace penlume::net
