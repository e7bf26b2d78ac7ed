/*
 * Sets the web extensions folder to one beside the running program, found through /proc/self/exe.
 */
#include "shell/page_extension.h"

#include <filesystem>

#include "shell/lane_protocol.h"

namespace penlume::shell {

void load_page_extension(WebKitWebContext* context) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, no folder is set.
  if (ec) return;
  std::filesystem::path folder = self.parent_path() / kExtensionFolder;
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

}  // namespace penlume::shell
