#include "fileio/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstdio>

namespace penlume {

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {

[[noreturn]] void digest_broken() {
  std::fputs("SHA-256 digest unavailable\n", stderr);
  std::abort();
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) { restart(); }

Sha256::~Sha256() = default;

void Sha256::restart() {
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) digest_broken();
}

void Sha256::update(std::string_view piece) {
  if (!piece.empty() && EVP_DigestUpdate(state_->ctx, piece.data(), piece.size()) != 1) digest_broken();
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(state_->ctx, digest, &n) != 1) digest_broken();
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  restart();
  return out;
}

}  // namespace penlume
