#pragma once
#include <optional>

#include "main/request.h"

namespace penlume::shell {

// A sealed memory file from the web process as a raw body, mapped read-only for as long as
// the body lives: its pages are the sender's, neither zeroed nor copied again. Nothing when
// the file is not sealed against change or cannot be mapped.
std::optional<RawBytes> map_sealed(int fd);

}  // namespace penlume::shell
