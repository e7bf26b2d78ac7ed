#pragma once
#include <string>
#include <vector>

#include "main/app_state.h"
#include "main/shell_handle.h"

namespace penlume {

// The running instance's answer to a second launch: the window comes forward, and each
// document the launch names opens and is sent to the page as "open-file". Relative names
// resolve against the launch's own folder; without one (`cwd` not absolute) only absolute
// names count. Reads files, so it runs off the main thread.
void on_second_instance(AppState& state, ShellHandle& shell, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace penlume
