#pragma once
#include <cstddef>

namespace penlume::shell {

// Whether no page of [at, at + size), a private mapping of a file, was written since it was
// mapped: a write gives the process a copy of the page of its own, which the process's page map
// tells from the file's page. False when the page map cannot be read.
bool pages_unwritten(const void* at, std::size_t size);

}  // namespace penlume::shell
