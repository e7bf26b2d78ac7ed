#pragma once
#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

namespace penlume::net {

// RFC 9110 token: what a header name or a method may be.
bool is_http_token(std::string_view s);
// libcurl sends a value as given: a CR LF inside would start a header of the sender's choosing.
bool is_safe_header_value(std::string_view s);

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// Appends "Name: value", or "Name;" for an empty value, which libcurl would otherwise drop.
void append_header(HeaderList& list, const std::string& name, const std::string& value);
// Appends "Name:", which keeps libcurl from sending its own header of that name.
void suppress_header(HeaderList& list, const std::string& name);

}  // namespace penlume::net
