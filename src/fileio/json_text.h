#pragma once
#include <string>

#include "main/json.h"

namespace penlume {

// The same text as `v.dump()`, made faster for long strings: the runs between the characters
// JSON escapes are copied whole. Throws json::type_error for text that is not UTF-8, as dump does.
std::string json_text(const json& v);

}  // namespace penlume
