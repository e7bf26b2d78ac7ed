#pragma once
#include <memory>
#include <string>

#include "main/request.h"
#include "shell/window.h"

namespace penlume::shell {

// The shell's own commands the page may call ("plugin:window|minimize" and the like). Runs
// on the main thread; a granted name with no meaning on Linux answers an error naming it.
void run_builtin(MainWindow& window, const std::string& name, const json& args, std::shared_ptr<Responder> r);

}  // namespace penlume::shell
