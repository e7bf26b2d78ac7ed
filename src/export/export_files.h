#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sealed_bytes.h"

namespace penlume {

struct FileStat {
  std::uint64_t mtime;  // ms since 1970, 0 when unknown
  std::uint64_t size;
};

// A regular file's stat (links followed); nothing for folders, missing or unreadable paths.
std::optional<FileStat> stat_regular(const std::filesystem::path& path);
// The bytes as the whole file, created or truncated in place; no folder is created. A FIFO or
// device is refused without waiting for a reader. Throws std::system_error.
void write_text_file(const std::filesystem::path& path, std::string_view bytes);
// Creates the missing folders, then replaces the file atomically. Throws std::system_error.
FileStat write_binary_file(const std::filesystem::path& path, const SourceBytes& bytes);

// What a write of `path` below `root` would meet, looked at without following any link below the
// root (the root itself is the user's own choice and is followed).
struct BelowRoot {
  enum class Kind {
    Absent,  // nothing there: a file can be made
    File,    // a regular file, reached through real folders only
    Taken,   // something else is there or on the way: a link, a FIFO, a folder, a file for a folder
    Name,    // a name this system cannot hold, or too long for the temporary of an atomic write
  } kind;
  FileStat stat;  // with File
};
BelowRoot stat_below(const std::string& root, const std::string& path);
// write_binary_file for a path that came from outside: the folders below `root` are walked and
// made without following a link, and the file is never written through one. Throws
// std::system_error (EINVAL for a path not below `root`).
FileStat write_binary_below(const std::string& root, const std::string& path, const SourceBytes& bytes);

}  // namespace penlume
