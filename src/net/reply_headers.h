#pragma once
#include <cstddef>
#include <string_view>

#include "main/json.h"

namespace penlume::net {

// The final reply's headers as the page sees them: names in lower case, the last value of a name
// winning, a value that is not printable ASCII (tab allowed) empty. Every status line (a
// redirect, a 100, a proxy's answer to CONNECT) starts the collection again.
class ReplyHeaders {
 public:
  // One line as libcurl hands it over, line end included.
  void line(std::string_view raw);
  // The body has begun: what follows it (trailers) is not the reply's head.
  void freeze() { frozen_ = true; }
  const json& values() const { return values_; }
  // For CURLOPT_HEADERFUNCTION with this object as CURLOPT_HEADERDATA.
  static std::size_t on_header(char* data, std::size_t, std::size_t n, void* self);

 private:
  json values_ = json::object();
  bool frozen_ = false;
};

}  // namespace penlume::net
