#pragma once
#include <cstdint>
#include <string>

#include "shell/scheme_reply.h"

namespace penlume::shell {

// What asset://localhost/<percent-encoded absolute path> answers: the head, and for a regular
// file its open descriptor (owned by the caller) with the span of bytes to send.
struct LocalAnswer {
  ReplyHead head;
  int fd = -1;
  std::uint64_t offset = 0, length = 0;
};

// Blocking: opening may wait on the disk, so this runs off the main thread. Only regular files
// are served; anything else is 404 without waiting (a FIFO never holds the open).
LocalAnswer answer_local_file(const std::string& uri, const std::string& range_header);

}  // namespace penlume::shell
