/*
 * Signs an S3 request with AWS Signature Version 4, using a signing key the page has already
 * derived. read_sigv4 checks the page's object and copies it into a SigV4Request. sigv4_headers
 * then builds the canonical request and the string to sign, signs it with hmac_sha256 under that
 * key, and returns the headers to send. The payload hash comes from the caller.
 */
#include "net/sigv4_sign.h"

#include <algorithm>

#include "fileio/sha256.h"

namespace penlume::net {
namespace {

constexpr std::size_t kBlock = 64;

std::string text_of(const json& v, const char* name) {
  auto it = v.find(name);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only lower-case hex digits count, so an upper-case key is refused.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unhex(const std::string& hex, std::string& out) {
  // Exactly 64 digits make the 32-byte key; any other length fails before `out` is touched.
  if (hex.size() != 64) return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]);
    int lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex();
}

std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

bool read_sigv4(const json& sign, const std::string& method, SigV4Request& out) {
  // On a false return, `out` may be partly filled.
  if (!sign.is_object() || !unhex(text_of(sign, "key"), out.key)) return false;
  out.credential = text_of(sign, "credential");
  out.amz_date = text_of(sign, "amzDate");
  out.scope = text_of(sign, "scope");
  out.path = text_of(sign, "path");
  out.query = text_of(sign, "query");
  out.method = method;
  out.headers.clear();
  auto h = sign.find("headers");
  // A headers member that is missing or is not an object fails the whole read; non-string values
  // inside it are dropped.
  if (h == sign.end() || !h->is_object()) return false;
  for (const auto& [name, value] : h->items()) {
    if (value.is_string()) out.headers.emplace_back(name, value.get<std::string>());
  }
  // query may be empty; the other four text members may not.
  return !out.credential.empty() && !out.amz_date.empty() && !out.scope.empty() && !out.path.empty();
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  // HMAC as in RFC 2104: a key longer than the 64-byte block is first hashed to 32 bytes, and the
  // key is then zero-padded to the block size.
  std::string k = key.size() > kBlock ? [&] {
    Sha256 h;
    h.update(key);
    return h.digest();
  }()
                                      : std::string(key);
  k.resize(kBlock, '\0');
  std::string inner(kBlock, '\0');
  std::string outer(kBlock, '\0');
  for (std::size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(k[i] ^ 0x36);
    outer[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  // The inner hash covers the 0x36-padded key and the message; the outer hash then covers the
  // 0x5c-padded key and that first digest.
  Sha256 h;
  h.update(inner);
  h.update(message);
  std::string first = h.digest();
  h.update(outer);
  h.update(first);
  return h.digest();
}

HeaderPairs sigv4_headers(const SigV4Request& r, const std::string& payload_hash) {
  HeaderPairs all;
  for (const auto& [name, value] : r.headers) {
    // The page's own copies of these two headers are dropped, so the hash given here is the only
    // one signed and no earlier Authorization goes out.
    if (name != "x-amz-content-sha256" && name != "authorization") all.emplace_back(name, value);
  }
  all.emplace_back("x-amz-content-sha256", payload_hash);
  // Pairs sort by name, then by value; the names are lower case, so byte order is the canonical
  // order.
  std::sort(all.begin(), all.end());
  std::string lines;
  std::string names;
  for (const auto& [name, value] : all) {
    lines += name + ":" + value + "\n";
    // Example: names becomes "host;x-amz-content-sha256;x-amz-date".
    names += (names.empty() ? "" : ";") + name;
  }
  // `lines` already ends in a newline, so the extra one leaves the blank line that the canonical
  // form has between the headers and the signed-names list.
  const std::string canonical = r.method + "\n" + r.path + "\n" + r.query + "\n" + lines + "\n" + names + "\n" + payload_hash;
  const std::string to_sign = "AWS4-HMAC-SHA256\n" + r.amz_date + "\n" + r.scope + "\n" + sha256_hex(canonical);
  HeaderPairs out;
  for (auto& [name, value] : all) {
    // host is signed but is not sent from here.
    if (name != "host") out.emplace_back(name, value);
  }
  out.emplace_back("authorization", "AWS4-HMAC-SHA256 Credential=" + r.credential + "/" + r.scope +
                                        ", SignedHeaders=" + names + ", Signature=" + hex_of(hmac_sha256(r.key, to_sign)));
  return out;
}

}  // namespace penlume::net
