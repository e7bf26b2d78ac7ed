/*
 * Registers the inline command default_save_path, which answers where a new document named `name`
 * would be saved. The name is joined to the last opened folder while that is still a directory,
 * else to the Documents folder. With neither, the answer is the bare name.
 */
#include <filesystem>

#include "main/command_groups.h"
#include "main/paths.h"
#include "platform/known_folders.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// The last opened folder while it still exists, else the user's Documents folder.
fs::path save_folder(AppState& state) {
  return state.settings.with([](Settings& s) -> fs::path {
    auto it = s.values.find("lastFolder");
    if (it != s.values.end() && it->is_string() && !it->get<std::string>().empty()) {
      std::error_code ec;
      fs::path last(it->get<std::string>());
      // An error from is_directory counts as no folder, so the Documents fallback is used.
      if (fs::is_directory(last, ec)) return last;
    }
    return documents_dir().value_or(fs::path());
  });
}

}  // namespace

void register_default_save_path(CommandTable& t) {
  t.add("default_save_path", Shape::Inline, [](Call& c) {
    std::string name = c.args.text("name");
    fs::path folder = save_folder(c.state);
    return Reply::of(json(folder.empty() ? name : path_text(folder / name)));
  });
}

}  // namespace penlume
