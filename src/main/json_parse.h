#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "main/json.h"

namespace penlume {

// Deeper input than this is refused: every later walk of a value (merge, compare, dump) recurses.
constexpr int kMaxJsonDepth = 512;

struct JsonParse {
  std::optional<json> value;                 // empty when the text was refused
  std::string error;                         // why, when refused
  std::set<std::string> repeated_key_objects;  // JSON pointers of objects that name a key twice
};

// Parses outside JSON (IPC bodies, stored files, messages) without recursion and with the nesting limit.
JsonParse parse_json(std::string_view text);

}  // namespace penlume
