#pragma once
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace penlume::shell {

// The status line and headers of a scheme answer; Content-Type is added from `content_type`.
struct ReplyHead {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Finishes a scheme request with `length` bytes read from `body` (the reply takes its own reference).
void finish_with_stream(WebKitURISchemeRequest* request, const ReplyHead& head, GInputStream* body,
                        std::uint64_t length);

void finish_with_body(WebKitURISchemeRequest* request, const ReplyHead& head, std::string body);

// Finishes a scheme request with a status, a content type and a body. `cors` is the
// Access-Control-Allow-Origin value, empty for none.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const std::string& cors = "");

}  // namespace penlume::shell
