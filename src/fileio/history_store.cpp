/*
 * Keeps timed versions of each document in a folder of its own, named by a hash of its absolute
 * path key, with one ".md" file per version named by its millisecond time. Every public call first
 * waits for queued writes through settle_version_writes. take_snapshot compares the text with the
 * newest version, picks an id, writes the file whole, then removes the oldest versions beyond
 * kSnapshotsKept.
 */
#include "fileio/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>

#include "fileio/file_bytes.h"
#include "fileio/private_files.h"
#include "fileio/version_queue.h"
#include "main/json.h"
#include "main/paths.h"
#include "platform/sha1.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kVersionExt = ".md";
// The longest text the largest document decodes to: a byte can become U+FFFD, three bytes.
// Nothing longer is kept, since history_read would refuse it.
constexpr std::uint64_t kLargestVersion = 3 * kLargestDocument;

// The decimal number a version file is named by; an optional leading "+" is allowed.
std::optional<std::uint64_t> version_time(const std::string& name) {
  if (name.size() <= kVersionExt.size() || !name.ends_with(kVersionExt)) return std::nullopt;
  std::string_view digits(name.data(), name.size() - kVersionExt.size());
  // digits is not empty here, since the name is longer than the extension.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    // Overflow is caught before the multiply. For example, "18446744073709551616.md" is one past
    // 2^64 - 1 and is not a version.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Only the id's digits are kept, so "+12" and "12" name the same file.
std::string version_file_name(const std::string& id) {
  std::string digits;
  for (char c : id)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits + std::string(kVersionExt);
}

bool write_plain(const fs::path& p, const std::string& bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // fchmod sets 0600 on a file that already existed with wider rights, since O_CREAT's mode
  // applies only to new files.
  bool ok = ::fchmod(fd, 0600) == 0;
  try {
    write_all(fd, bytes);
  } catch (const std::system_error&) {
    ok = false;
  }
  return ::close(fd) == 0 && ok;
}

// A version appears whole or not at all: a torn file would pass for the newest version
// and decide what the next save keeps.
bool write_version(const fs::path& dir, const std::string& name, const std::string& text) {
  try {
    write_private_file(dir / name, text);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

fs::path snapshot_dir(const fs::path& history_dir, const fs::path& doc) {
  // The folder is the first 20 hex digits of the key's SHA-1, so it is the same however the
  // document's path is written.
  std::string key = path_key(absolute_path(doc));
  return history_dir / sha1_hex(key).substr(0, 20);
}

std::vector<SnapshotEntry> list_snapshots(const fs::path& history_dir, const fs::path& doc) {
  settle_version_writes();
  std::vector<SnapshotEntry> out;
  std::error_code ec;
  fs::directory_iterator it(snapshot_dir(history_dir, doc), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().native();
    auto time = version_time(name);
    if (!time) continue;
    std::error_code size_ec;
    std::uintmax_t size = it->file_size(size_ec);
    if (size_ec) continue;
    // The id keeps the name as written, a leading "+" included; time holds its parsed value.
    out.push_back({name.substr(0, name.size() - kVersionExt.size()), *time, size});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.time > b.time; });
  return out;
}

std::string read_snapshot(const fs::path& history_dir, const fs::path& doc, const std::string& id) {
  settle_version_writes();
  return read_regular_file(snapshot_dir(history_dir, doc) / version_file_name(id), kLargestVersion);
}

bool take_snapshot(const fs::path& history_dir, const fs::path& doc, const std::string& text,
                   bool manual, std::uint64_t now) {
  settle_version_writes();
  if (text.size() > kLargestVersion) return false;
  fs::path dir = snapshot_dir(history_dir, doc);
  try {
    make_private_folders(history_dir.parent_path(), dir);
  } catch (const std::system_error&) {
    return false;
  }
  // The result of writing meta.json is not checked.
  write_plain(dir / "meta.json", json{{"path", path_text(absolute_path(doc))}}.dump());

  std::uint64_t id = now;
  auto entries = list_snapshots(history_dir, doc);
  if (!entries.empty()) {
    const SnapshotEntry& newest = entries.front();
    try {
      // Identical text writes nothing, whatever its age.
      if (read_snapshot(history_dir, doc, newest.id) == text) return false;
    } catch (const std::system_error&) {
      // An unreadable newest version cannot prove the text unchanged; keep going.
    }
    // A newest version stamped in the future counts as age 0.
    std::uint64_t age = now > newest.time ? now - newest.time : 0;
    if (!manual && age < kAutoSnapshotGapMs) return false;
    if (newest.time >= now) {
      if (newest.time == std::numeric_limits<std::uint64_t>::max()) return false;
      // Keeps ids strictly increasing. For example, newest.time 1000 and now 1000 give id 1001.
      id = newest.time + 1;
    }
  }
  if (!write_version(dir, std::to_string(id) + std::string(kVersionExt), text)) return false;

  auto kept = list_snapshots(history_dir, doc);
  std::error_code ec;
  // kept is newest first, so the entries from index kSnapshotsKept on are the oldest. Removal
  // errors are ignored.
  for (std::size_t i = kSnapshotsKept; i < kept.size(); ++i)
    fs::remove(dir / (kept[i].id + std::string(kVersionExt)), ec);
  return true;
}

void remove_snapshot(const fs::path& history_dir, const fs::path& doc, const std::string& id) {
  settle_version_writes();
  std::error_code ec;
  fs::remove(snapshot_dir(history_dir, doc) / version_file_name(id), ec);
}

}  // namespace penlume
