#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace penlume::shell {

// Finishes a scheme request with a status, a content type and a body. `cors` is the
// Access-Control-Allow-Origin value, empty for none.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const std::string& cors = "",
                    const std::string& extra_header = "", const std::string& extra_value = "");

}  // namespace penlume::shell
