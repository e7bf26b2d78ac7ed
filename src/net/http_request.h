#pragma once
#include <string>

#include "main/request.h"

namespace penlume::net {

// The page's raw HTTP request: header "x-req" describes it ({method, url, headers}), the raw body
// is its body. Answers the framed reply; a failed exchange is a frame with status 0. Throws
// CommandError only when "x-req" is not JSON or the method is not a token.
std::string http_request_task(const Request& request);

}  // namespace penlume::net
