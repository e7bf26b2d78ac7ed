#pragma once
#include <optional>
#include <string>

#include "main/json.h"
#include "workspace/search_text.h"

namespace penlume {

// A document's file result {matches, name, path, title}, or nothing when it records no
// match or is skipped: no regular file, over 8 MiB (also when it grows past that while
// read), unreadable.
std::optional<json> search_file(const SearchPattern& pattern, const std::string& path);

}  // namespace penlume
