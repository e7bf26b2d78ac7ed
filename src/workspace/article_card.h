#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "main/json.h"

namespace penlume {

// A line as excerpt text: headings, fences, rules, tables, images and tags give nothing;
// emphasis marks go and links keep their text.
std::optional<std::string> plain_excerpt(std::string_view line);
// The card of a document from its first 4096 bytes: {excerpt, mtime, name, path, size, title}.
// A file that cannot be read, or is no regular file, still gets a card, from its name.
json scan_article(const std::string& path);

}  // namespace penlume
