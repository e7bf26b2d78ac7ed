#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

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
FileStat write_binary_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace penlume
