#pragma once
#include <string>
#include <string_view>

#include "main/json.h"

namespace penlume::net {

// The value at a dotted path ("data.links.0"): digit pieces (an optional "+" first) index
// arrays, other pieces name object members; empty pieces are skipped. Null when nothing is there.
const json* json_at_dotted_path(const json& root, std::string_view path);

// False for text holding white space or control characters: such an answer is no address, and
// written into a reference it would end the Markdown target.
bool is_url_text(std::string_view utf8);

}  // namespace penlume::net
