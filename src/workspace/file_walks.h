#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace penlume {

struct FileEntry {
  std::string path;  // relative to the listed root, "/"-separated
  std::uint64_t size;
  std::uint64_t mtime;  // ms since 1970, 0 before
};

// Every regular file below `root` (links, FIFOs and devices left out), in listing order.
// Folder sync deletes remote files missing from this list, so it is whole or it is an error.
struct FileListing {
  std::vector<FileEntry> files;
  // Names below root that are not UTF-8, shown with U+FFFD: left out, so the caller can name them.
  std::vector<std::string> unnamed;
  std::optional<std::string> failure;  // the user-facing text when some folder went unread
};
FileListing walk_all_files(const std::string& root);

// Calls `visit` with the full path of each Markdown file below `folder`, depth-first in
// listing order, down to depth 8 and until 5000 have been visited. Links count as files.
// False when those limits left some folder unread.
bool walk_markdown_files(const std::string& folder, const std::function<void(const std::string&)>& visit);

}  // namespace penlume
