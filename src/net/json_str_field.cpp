/*
 * Reads one string member leniently, so settings of the wrong shape give the empty text.
 */
#include "net/json_str_field.h"

namespace penlume::net {

std::string json_str_field(const json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace penlume::net
