#include "fileio/temporary_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace penlume {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMark = ".penlume-";
constexpr std::string_view kExt = ".tmp";

// A decimal number as the writer prints it: digits only, no leading zero.
bool is_plain_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

constexpr std::size_t kHashDigits = 16;

bool is_hash(std::string_view s) {
  if (s.size() != kHashDigits) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<pid_t> plain_pid(std::string_view pid) {
  if (!is_plain_number(pid) || pid.size() > 10) return std::nullopt;
  unsigned long long v = std::stoull(std::string(pid));
  if (v == 0 || v > static_cast<unsigned long long>(std::numeric_limits<pid_t>::max())) return std::nullopt;
  return static_cast<pid_t>(v);
}

// FNV-1a: the name only has to be told apart from its neighbours' at a glance, not kept secret.
std::string name_hash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  static const char digits[] = "0123456789abcdef";
  std::string out(kHashDigits, '0');
  for (std::size_t i = kHashDigits; i-- > 0; h >>= 4) out[i] = digits[h & 15];
  return out;
}

// `rest` is what stands between the leading mark or dot and ".tmp": "...-pid-stamp".
std::optional<std::string_view> cut_stamp(std::string_view rest) {
  std::size_t dash = rest.rfind('-');
  if (dash == std::string_view::npos || !is_plain_number(rest.substr(dash + 1))) return std::nullopt;
  return rest.substr(0, dash);
}

// ".penlume-" + hash + "-" + pid + "-" + stamp + ".tmp"
std::optional<pid_t> current_form_pid(std::string_view name) {
  if (!name.starts_with(kMark) || !name.ends_with(kExt)) return std::nullopt;
  auto rest = cut_stamp(name.substr(kMark.size(), name.size() - kMark.size() - kExt.size()));
  if (!rest || rest->size() < kHashDigits + 2 || !is_hash(rest->substr(0, kHashDigits)) || (*rest)[kHashDigits] != '-') {
    return std::nullopt;
  }
  return plain_pid(rest->substr(kHashDigits + 1));
}

// "." + name + ".penlume-" + pid + "-" + stamp + ".tmp", as earlier versions named them.
std::optional<pid_t> earlier_form_pid(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kExt)) return std::nullopt;
  auto rest = cut_stamp(name.substr(1, name.size() - 1 - kExt.size()));
  if (!rest) return std::nullopt;
  std::size_t mark = rest->rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  return plain_pid(rest->substr(mark + kMark.size()));
}

// The writer's pid when `name` is a temporary of this program.
std::optional<pid_t> writer_pid(std::string_view name) {
  if (auto pid = current_form_pid(name)) return pid;
  return earlier_form_pid(name);
}

// EPERM means the process exists under another user: it may still be writing.
bool is_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

fs::path temporary_path(const fs::path& target, std::uint64_t stamp) {
  return target.parent_path() / (std::string(kMark) + name_hash(target.filename().native()) + "-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(stamp) + std::string(kExt));
}

void remove_stale_temporaries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto pid = writer_pid(it->path().filename().native());
    if (!pid || is_alive(*pid)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlink(it->path().c_str());
  }
}

}  // namespace penlume
