/*
 * Resolves per-user folders from XDG environment variables and GLib's user-directory lookup. An
 * environment value is accepted only when it is non-empty and absolute, and each function falls
 * back down a chain.
 */
#include "platform/known_folders.h"

#include <glib.h>

#include <cstdlib>

namespace penlume {
namespace fs = std::filesystem;

std::optional<fs::path> roaming_app_data() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".config";
  return std::nullopt;
}

fs::path system_temp_dir() { return fs::path(g_get_tmp_dir()); }

std::optional<fs::path> documents_dir() {
  // GLib caches the user dirs for the process; read them fresh so a test's HOME counts.
  g_reload_user_special_dirs_cache();
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (docs && *docs) return fs::path(docs);
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home);
  return std::nullopt;
}

// The temporary folder is evaluated as value_or's argument even when roaming_app_data finds a
// folder.
fs::path data_dir() { return roaming_app_data().value_or(system_temp_dir()) / "Penlume"; }

}  // namespace penlume
