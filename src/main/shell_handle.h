#pragma once
#include <functional>
#include <optional>
#include <string>

#include "main/json.h"

namespace penlume {

// What commands may ask of the window shell. Implemented by src/shell; every
// method may be called from any thread and is carried out on the main thread.
class ShellHandle {
 public:
  virtual ~ShellHandle() = default;
  // Sends a named event to the page; `args` is the list the page spreads into its handler.
  virtual void emit(const std::string& event, json args) = 0;
  virtual void show_main_window() = 0;
  virtual void save_window_state() = 0;
  virtual void exit(int code) = 0;
  // The clipboard's bytes offered as `type` ("image/png"), or nothing when its owner offers none
  // (a shell without a clipboard answers nothing at once); `done` runs once.
  virtual void read_clipboard(const std::string& type, std::function<void(std::optional<std::string>)> done) {
    (void)type;
    done(std::nullopt);
  }
};

}  // namespace penlume
