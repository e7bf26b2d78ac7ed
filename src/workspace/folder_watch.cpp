#include "workspace/folder_watch.h"

#include <chrono>
#include <utility>

#include "fileio/now_ms.h"
#include "platform/utf8.h"
#include "workspace/names.h"

namespace penlume {
namespace {

constexpr char kFolderKey[] = "__folder__";
constexpr std::chrono::milliseconds kSettle{600};

// Changes in dot-folders are never reported, so they are not watched at all; nor are the
// folders whose names every walk skips as not UTF-8.
bool watched_below(std::string_view name) { return name[0] != '.' && is_valid_utf8(name); }

void refresh_if_last(AppState& app, ShellHandle& shell, std::uint64_t stamp) {
  bool last = app.event_stamps.with([&](auto& stamps) {
    auto it = stamps.find(kFolderKey);
    return it != stamps.end() && it->second == stamp;
  });
  if (last) shell.emit("menu", json::array({"refresh-folder"}));
}

// Only names below the watched folder count: a folder kept under ~/.config still refreshes.
void on_folder_change(AppState& app, ShellHandle& shell, const std::string& relative) {
  if (has_dot_component(relative)) return;
  std::uint64_t stamp = now_ms();
  bool newer = app.event_stamps.with([&](auto& stamps) { return std::exchange(stamps[kFolderKey], stamp) != stamp; });
  // A burst brings many changes per millisecond; the first of them has set the timer already.
  if (newer) app.watch_timers.schedule(kFolderKey, kSettle, [&app, &shell, stamp] { refresh_if_last(app, shell, stamp); });
}

}  // namespace

void watch_folder(AppState& app, ShellHandle& shell, const std::string& folder) {
  app.folder_watcher.with([&](std::unique_ptr<TreeWatch>& watcher) {
    watcher.reset();
    if (!is_existing_folder(folder)) return;
    int error = 0;
    watcher = TreeWatch::start(
        folder, watched_below,
        [&app, &shell](const std::string& relative) { on_folder_change(app, shell, relative); }, error);
  });
}

}  // namespace penlume
