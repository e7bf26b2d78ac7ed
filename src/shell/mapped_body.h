#pragma once
#include <optional>

#include "main/request.h"

namespace penlume::shell {

// A sealed memory file from the web process as a raw body, mapped read-only for as long as
// the body lives: its pages are the sender's, neither zeroed nor copied again. The body holds
// a descriptor of the file of its own, for writers that copy it in the kernel. Nothing when
// the file is not sealed against change or cannot be mapped.
std::optional<RawBytes> map_sealed(int fd);

}  // namespace penlume::shell
