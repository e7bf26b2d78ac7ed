/*
 * Registers the read_folder and set_folder commands, which both answer the folder's path with its
 * tree. read_folder starts a watcher only when none is installed. set_folder stores the folder as
 * lastFolder, saves the settings and always replaces the watcher.
 */
#include "main/command_groups.h"
#include "settings/settings_file.h"
#include "settings/values.h"
#include "workspace/folder_tree.h"
#include "workspace/folder_watch.h"
#include "workspace/names.h"

namespace penlume {
namespace {

Reply folder_reply(const std::string& dir) { return Reply::of(json{{"root", dir}, {"tree", read_tree(dir)}}); }

}  // namespace

void register_folder_commands(CommandTable& t) {
  // An installed watcher stays, even on another folder: only set_folder moves it.
  t.add("read_folder", Shape::Sync, [](Call& c) {
    std::string dir = c.args.text("dir");
    // A path that is not an existing folder answers null, and no watcher is started.
    if (!is_existing_folder(dir)) return Reply::null();
    bool watching = c.state.folder_watcher.with([](const std::unique_ptr<TreeWatch>& w) { return w != nullptr; });
    if (!watching) watch_folder(c.state, c.shell, dir);
    return folder_reply(dir);
  });
  t.add("set_folder", Shape::Sync, [](Call& c) {
    std::string dir = c.args.text("dir");
    c.state.settings.with([&](Settings& s) {
      settings_set(s, "lastFolder", dir);
      save_settings(s);
    });
    // No existence check here: watch_folder then leaves no watcher, and the tree comes back empty.
    watch_folder(c.state, c.shell, dir);
    return folder_reply(dir);
  });
}

}  // namespace penlume
