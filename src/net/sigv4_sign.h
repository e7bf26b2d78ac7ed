#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/json.h"

namespace penlume::net {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// An S3 request the page has laid out for signing, all but the payload's hash: the page derives
// the day's signing key, so the secret itself never comes here.
struct SigV4Request {
  std::string key;         // the signing key's 32 bytes
  std::string credential;  // access key
  std::string amz_date;    // 20250502T150700Z
  std::string scope;       // date/region/s3/aws4_request
  std::string method;
  std::string path;        // as sent, already encoded
  std::string query;       // canonical: sorted and encoded
  HeaderPairs headers;     // lower-case names, trimmed values, host among them
};

// From the page's {key (hex), credential, amzDate, scope, path, query, headers}; false when a
// member is missing or the key is not 64 hex digits.
bool read_sigv4(const json& sign, const std::string& method, SigV4Request& out);

std::string hmac_sha256(std::string_view key, std::string_view message);

// What goes out with the body whose hash is given: every signed header but host (the HTTP layer
// sends that from the URL), x-amz-content-sha256 and Authorization.
HeaderPairs sigv4_headers(const SigV4Request& r, const std::string& payload_hash);

}  // namespace penlume::net
