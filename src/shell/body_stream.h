#pragma once
#include <gio/gio.h>

#include <cstdint>
#include <string>

namespace penlume::shell {

// WebKit reads a scheme body 8 KiB at a time and sends each read to the web process as one
// message; a message over 4 KiB travels through a fresh shared-memory map, which costs about ten
// times the copy (10 MB took a second). Reads are cut below that size so every message goes inline.
constexpr std::size_t kSchemeReadLimit = 3840;

// A body held in memory: every read is answered at once, with no thread.
GInputStream* memory_body_stream(std::string body);

// `length` bytes of an open regular file from `offset`; the stream owns `fd`. The file is read on
// a worker thread in large blocks, so the main thread never waits on the disk.
GInputStream* file_body_stream(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace penlume::shell
