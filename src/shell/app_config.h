#pragma once
#include <set>
#include <string>

#include "main/version.h"
#include "shell/asset_table.h"

namespace penlume::shell {

// Fixed at build time: who the program is, its one window, and which of the shell's own
// commands the page may call.
struct AppConfig {
  static constexpr const char* product_name = "Penlume";
  static constexpr const char* version = kVersion;
  static constexpr const char* identifier = "com.havrin.penlume";
  static constexpr const char* description = "Penlume - 所见即所得的 Markdown 编辑器";
  static constexpr const char* authors = "Havrin";
  static constexpr const char* lower_name = "penlume";

  static constexpr const char* window_label = "main";
  static constexpr const char* window_title = "Penlume";
  static constexpr const char* page = "renderer/index.html";
  static constexpr int width = 1200, height = 800;
  static constexpr int min_width = 640, min_height = 420;
};

struct AppContext {
  AssetTable assets;
  std::set<std::string> window_permissions;  // "plugin:window|minimize" and the like
};

// Builds the context on a thread of its own with an 8 MiB stack, as start expects.
AppContext build_context();
const std::set<std::string>& main_window_permissions();

}  // namespace penlume::shell
