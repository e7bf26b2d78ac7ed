/*
 * Collects model names from a service's list answer, taking "id", or else "name", from each object
 * entry.
 */
#include "net/model_names.h"

#include <algorithm>

namespace penlume::net {

std::vector<std::string> model_names(const json& reply) {
  std::vector<std::string> names;
  if (!reply.is_object()) return names;
  auto list = reply.find("data");
  // A "data" member of any type wins over "models", so a "data" that is not an array gives an
  // empty result.
  if (list == reply.end()) list = reply.find("models");
  if (list == reply.end() || !list->is_array()) return names;
  for (const json& e : *list) {
    if (!e.is_object()) continue;
    auto name = e.find("id");
    if (name == e.end()) name = e.find("name");
    if (name != e.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

}  // namespace penlume::net
