/*
 * Makes the per-launch command key from 24 random bytes written as 48 lower-case hex digits,
 * writes it into the page library at its placeholder, and checks the key a call brings against it.
 */
#include "shell/ipc_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace penlume::shell {
namespace {

constexpr std::string_view kPlaceholder = "@PENLUME_IPC_KEY@";

}  // namespace

std::string new_ipc_key() {
  std::array<unsigned char, 24> raw{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted; the loop retries until all 24
  // are in.
  while (got < raw.size()) {
    ssize_t n = ::getrandom(raw.data() + got, raw.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes for the page's command key");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : raw) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

std::string page_library_with_key(std::string_view library, const std::string& key) {
  std::string out(library);
  auto at = out.find(kPlaceholder);
  if (at == std::string::npos) throw std::runtime_error("the shell's page library has no place for its key");
  out.replace(at, kPlaceholder.size(), key);
  return out;
}

bool ipc_key_matches(const std::string& expected, const char* given) {
  if (!given || std::strlen(given) != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  // An empty expected key never matches, not even an empty given one.
  return diff == 0 && !expected.empty();
}

}  // namespace penlume::shell
