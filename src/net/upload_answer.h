#pragma once
#include <optional>
#include <string>

#include "net/http_client.h"

namespace penlume::net {

struct UploadAnswer {
  std::optional<HttpFailure> failure;  // no answer came back
  long status = 0;
  std::string body;  // empty when it ran past 1 MiB or broke off
};

// Sends an image host's request and reads its answer. An endless answer would grow memory
// for the whole time limit: past 1 MiB it is a failed read, which counts as an empty body.
UploadAnswer send_upload(const HttpRequest& request);

// The first `count` characters of UTF-8 text.
std::string first_characters(const std::string& utf8, std::size_t count);

}  // namespace penlume::net
