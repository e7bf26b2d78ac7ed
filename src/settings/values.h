#pragma once
#include <optional>
#include <string>

#include "main/app_state.h"

namespace penlume {

// All of these expect the settings lock to be held by the caller.

// Overlays `patch` on `values`: the objects "pdf", "ai", "customUpload" and "sync" are merged
// one level deep, every other key is replaced whole. Both must be objects.
void merge_settings(json& values, const json& patch);
void settings_set(Settings& s, const std::string& key, json value);
// The top-level member when it holds a text.
std::optional<std::string> settings_str(const Settings& s, const std::string& key);

}  // namespace penlume
