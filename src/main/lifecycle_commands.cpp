#include "main/command_groups.h"

namespace penlume {

void register_lifecycle_commands(CommandTable& t) {
  t.add("exit_app", Shape::Inline, [](Call& c) {
    c.shell.save_window_state();
    c.shell.exit(0);
    return Reply::null();
  });
  t.add("app_ready", Shape::Sync, [](Call& c) {
    c.shell.show_main_window();
    return Reply::null();
  });
}

}  // namespace penlume
