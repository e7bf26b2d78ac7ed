/*
 * Narrows dropped URIs to the local file paths they name, and separately drops the paths that stat
 * reports as folders.
 */
#include "shell/dropped_paths.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstring>

namespace penlume::shell {

std::vector<std::string> local_file_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> out;
  for (const auto& uri : uris) {
    char* host = nullptr;
    // Fails for every scheme but file: and for malformed escapes.
    char* name = g_filename_from_uri(uri.c_str(), &host, nullptr);
    bool local = name && (!host || std::strcmp(host, "localhost") == 0);
    if (local && g_utf8_validate(name, -1, nullptr)) out.emplace_back(name);
    g_free(name);
    g_free(host);
  }
  return out;
}

std::vector<std::string> without_folders(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    struct stat st{};
    // A path that stat cannot read stays in the list.
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    out.push_back(p);
  }
  return out;
}

}  // namespace penlume::shell
