/*
 * Helpers over the JSON object in Settings: a patch overlay, a setter and a text getter.
 */
#include "settings/values.h"

#include <array>
#include <string_view>

namespace penlume {
namespace {

bool merges_members(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kMerged = {"pdf", "ai", "customUpload", "sync"};
  for (auto k : kMerged)
    if (k == key) return true;
  return false;
}

}  // namespace

void merge_settings(json& values, const json& patch) {
  for (const auto& [key, value] : patch.items()) {
    auto stored = values.find(key);
    // A merged key merges only when both the stored value and the patch value are objects. For
    // example, {"ai":{"model":"x"}} over an existing ai object keeps its other members, while a
    // non-object on either side replaces the key whole.
    if (merges_members(key) && stored != values.end() && stored->is_object() && value.is_object()) {
      for (const auto& [member, v] : value.items()) (*stored)[member] = v;
    } else {
      values[key] = value;
    }
  }
}

void settings_set(Settings& s, const std::string& key, json value) { s.values[key] = std::move(value); }

std::optional<std::string> settings_str(const Settings& s, const std::string& key) {
  auto it = s.values.find(key);
  if (it == s.values.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace penlume
