#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace penlume {

// The folder holding a path below a root the caller trusts, reached without following any link
// below that root; the root itself is taken as given. Owns its descriptor (O_PATH).
class BeneathRoot {
 public:
  BeneathRoot(BeneathRoot&& other) noexcept : dir_(other.dir_), name_(std::move(other.name_)) { other.dir_ = -1; }
  BeneathRoot& operator=(BeneathRoot&&) = delete;
  ~BeneathRoot();
  int dir() const { return dir_; }
  const std::string& name() const { return name_; }

 private:
  friend BeneathRoot open_beneath(const std::string&, std::string_view, bool);
  BeneathRoot() = default;
  int dir_ = -1;
  std::string name_;
};

// The part of `path` below `root`, "/"-separated; nothing when `path` is not below it.
std::optional<std::string> rel_below(std::string_view root, std::string_view path);

// Walks `rel` down from `root`. An empty, "." or ".." segment is refused (EINVAL); each folder on
// the way is opened with O_NOFOLLOW, so a link or anything else that is no folder fails (ENOTDIR),
// and a missing one fails (ENOENT) unless `make_folders`. Throws std::system_error.
BeneathRoot open_beneath(const std::string& root, std::string_view rel, bool make_folders);

}  // namespace penlume
