/*
 * Picks the folder pictures are saved in: a per-user cache folder for untitled documents,
 * otherwise a folder beside the document chosen by the imageFolder setting.
 */
#include "export/image_folder.h"

#include <cstdlib>

#include "main/paths.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

std::string setting_text(const json& settings, const char* key) {
  auto it = settings.find(key);
  // A missing or non-string setting reads as empty, which falls to the default folder.
  return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

fs::path absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // Unset, empty or relative values count as unset.
  return v && v[0] == '/' ? fs::path(v) : fs::path();
}

}  // namespace

fs::path untitled_images_dir() {
  fs::path cache = absolute_env("XDG_CACHE_HOME");
  if (cache.empty()) {
    fs::path home = absolute_env("HOME");
    // Without either variable the shared temporary folder is the last resort.
    cache = home.empty() ? fs::temp_directory_path() : home / ".cache";
  }
  return cache / "Penlume" / "assets";
}

fs::path image_folder(const std::string& doc_path, const json& settings) {
  if (doc_path.empty()) return untitled_images_dir();
  fs::path doc(doc_path);
  fs::path folder = doc.has_parent_path() ? doc.parent_path() : fs::path(".");
  std::string choice = setting_text(settings, "imageFolder");
  if (choice == "same") return folder;
  // For "/notes/a.md" this gives "/notes/a.assets".
  if (choice == "doc-assets") return folder / (file_stem_string(doc) + ".assets");
  if (choice == "custom") {
    fs::path custom = setting_text(settings, "imageCustomDir");
    if (custom.empty()) return folder / "assets";
    // A relative custom folder is taken below the document's folder.
    return custom.is_absolute() ? custom : folder / custom;
  }
  return folder / "assets";
}

}  // namespace penlume
