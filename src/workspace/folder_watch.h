#pragma once
#include <string>

#include "main/app_state.h"
#include "main/shell_handle.h"

namespace penlume {

// Replaces the folder watcher with one on `folder`, or with none when it is not a folder.
// A change below it, outside dot-folders, sends the page "menu" ["refresh-folder"] 600 ms
// after the last change of a burst.
void watch_folder(AppState& app, ShellHandle& shell, const std::string& folder);

}  // namespace penlume
