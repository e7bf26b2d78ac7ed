/*
 * Runs the start-up steps for the hidden window. It restores the geometry and starts a detached
 * thread that shows the window after a delay. The update check runs only when the settings hold
 * true for it.
 */
#include "shell/setup.h"

#include <chrono>
#include <thread>

#include "net/update_check.h"

namespace penlume::shell {

bool startup_update_check_wanted(AppState& state) {
  return state.settings.with([](Settings& s) {
    auto it = s.values.find("checkUpdate");
    // A missing key, the string "true" or a number all count as no.
    return it != s.values.end() && it->is_boolean() && it->get<bool>();
  });
}

void setup(WindowStateTracker& window_state, AppState& state, ShellHandle& shell) {
  window_state.restore(kTrackedState);
  std::thread([&shell] { show_window_fallback(shell); }).detach();
  if (startup_update_check_wanted(state)) startup_update_check(state, shell);
}

void show_window_fallback(ShellHandle& shell) {
  std::this_thread::sleep_for(std::chrono::seconds(3));
  shell.show_main_window();
}

void startup_update_check(AppState& state, ShellHandle& shell) { net::startup_update_check(state, shell); }

}  // namespace penlume::shell
