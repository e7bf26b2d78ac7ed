#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "main/app_state.h"
#include "main/shell_handle.h"

namespace penlume {

// Watches exactly the given documents that are regular files now, by the paths as given.
void watch_files(AppState& app, ShellHandle& shell, const std::vector<std::string>& files);

// The watcher's handler: each watched path gets its check 350 ms after its last notification.
void on_file_event(AppState& app, ShellHandle& shell, const std::vector<std::string>& paths);

// Sends "file-deleted" when the document's metadata cannot be read, "file-changed" when it
// holds a text other than the one last read or written, nothing otherwise. Holds the
// document's lock from the read until the event is queued, so a save never lands between.
// `after_read` runs between the read and the comparison.
void check_document(AppState& app, ShellHandle& shell, const std::string& path,
                    const std::function<void()>& after_read = {});

}  // namespace penlume
