#pragma once
#include <string>
#include <vector>

#include "main/app_state.h"
#include "main/dispatcher.h"

namespace penlume {

struct ShellOptions {
  bool automation = false;          // driven by WebKitWebDriver
  std::vector<std::string> args;    // the whole command line, program path first
};

ShellOptions parse_shell_options(const std::vector<std::string>& args);
// Builds the window and runs the main loop; returns the exit code.
int run_shell(const ShellOptions& options, AppState& state, const CommandTable& commands);

}  // namespace penlume
