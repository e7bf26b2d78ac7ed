#pragma once
#include <string>
#include <vector>

#include "main/app_state.h"
#include "main/json.h"

namespace penlume {

// What the page rebuilds its tabs from: {active, docs, drafts, sessionDocs}. `launch_args`
// is a command line with the program path first.
json startup_state(AppState& state, const std::vector<std::string>& launch_args);

// This process's own command line, program path first.
std::vector<std::string> own_command_line();

}  // namespace penlume
