#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/sealed_bytes.h"

namespace penlume {

class MemoryFile;

// The largest document the editor opens. Opening makes several copies of the text (the decoded
// bytes, the reply, its parse in the page, the source editor's own): at 64 MB the window already
// holds about 700 MB and takes seconds to show it, and three times that no longer opens in any
// useful time. The rich mode holds far less and hands large documents to the source mode.
constexpr std::uint64_t kLargestDocument = 64ull << 20;

// A read refused for the file's size (EFBIG): `size` is what the file held when it was refused.
class FileTooLarge : public std::system_error {
 public:
  explicit FileTooLarge(std::uint64_t size) : std::system_error(EFBIG, std::generic_category()), size(size) {}
  std::uint64_t size;
};

// All bytes of a regular file (links followed), at most kLargestDocument of them. A folder,
// FIFO, socket or device is refused before it is read, so a read never blocks or runs on
// without end. Throws std::system_error.
std::string read_regular_file(const std::filesystem::path& path);
// The same with a bound of its own: a file longer than `most` bytes is refused with
// FileTooLarge before any of it is read, and one that grows past `most` while read is refused
// with no more than `most` + 1 bytes held.
std::string read_regular_file(const std::filesystem::path& path, std::uint64_t most);
// The same file handed over in pieces of `piece_size` bytes (the last one shorter), so a large
// file passes through a small buffer.
void read_regular_pieces(const std::filesystem::path& path, std::uint64_t most, std::size_t piece_size,
                         const std::function<void(std::string_view)>& piece);
// The same bytes in a memory file, copied in the kernel, so no buffer of the program's holds them.
std::shared_ptr<MemoryFile> regular_file_in_memory(const std::filesystem::path& path, std::uint64_t most);
// Copies a regular file (links followed, refused like read_regular_file) to the end of an open
// descriptor, in the kernel where it can. Throws std::system_error.
void copy_regular_file(const std::filesystem::path& path, int to);
// Writes every byte to an open descriptor, past short writes and interruptions. Throws std::system_error.
void write_all(int fd, std::string_view bytes);
// The bytes as a string of their own, in 2 MiB pages where they are large, read from their
// sealed file by the kernel when they have one: a copy out of its mapping would fault in every
// page of both. Throws std::system_error.
std::string own_copy(const SourceBytes& bytes);
// Writes `count` of the bytes from `at` on to an open descriptor at its position, copied by the
// kernel from their sealed file when they have one. Throws std::system_error.
void write_part(int fd, const SourceBytes& bytes, std::size_t at, std::size_t count);

}  // namespace penlume
