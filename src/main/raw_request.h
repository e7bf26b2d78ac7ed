#pragma once
#include <string>

#include "main/request.h"

namespace penlume {

// A header's value, percent-decoded and read as UTF-8; empty when missing or when any
// byte is not a tab or printable ASCII.
std::string header_text(const Request& r, const std::string& name);
// The raw body bytes; a JSON body fails with "请求格式不对".
std::string_view raw_body(const Request& r);
// The same with the sealed file that holds them, when they came as one.
SourceBytes raw_source(const Request& r);

}  // namespace penlume
