#pragma once
#include <string>

#include "main/json.h"

namespace penlume::net {

// The member's text when `object` is an object holding a string there; else the empty text.
std::string json_str_field(const json& object, const char* key);

}  // namespace penlume::net
