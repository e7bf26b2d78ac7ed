#pragma once
#include "main/app_state.h"
#include "main/shell_handle.h"
#include "shell/window_state.h"

namespace penlume::shell {

// Runs once with the window built and still hidden: restores its geometry, starts the
// show fallback and, when the settings ask for it, the start-up update check.
void setup(WindowStateTracker& window_state, AppState& state, ShellHandle& shell);

// Shows the window after 3 s whatever the page does, so a page that fails to start still
// ends with a visible window.
void show_window_fallback(ShellHandle& shell);

// Only the JSON boolean true asks for the check at start; any other value means none.
bool startup_update_check_wanted(AppState& state);

// The update check at start: it waits 8 s by itself, then asks the feed.
void startup_update_check(AppState& state, ShellHandle& shell);

}  // namespace penlume::shell
