#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace penlume {

// All bytes of a regular file (links followed). A folder, FIFO, socket or device is refused
// before it is read, so a read never blocks or runs on without end. Throws std::system_error.
std::string read_regular_file(const std::filesystem::path& path);
// The same, refusing with EFBIG a file longer than `most` bytes before reading any of it.
std::string read_regular_file(const std::filesystem::path& path, std::uint64_t most);
// The same file handed over in pieces of `piece_size` bytes (the last one shorter), so a large
// file passes through a small buffer.
void read_regular_pieces(const std::filesystem::path& path, std::uint64_t most, std::size_t piece_size,
                         const std::function<void(std::string_view)>& piece);
// Writes every byte to an open descriptor, past short writes and interruptions. Throws std::system_error.
void write_all(int fd, std::string_view bytes);

}  // namespace penlume
