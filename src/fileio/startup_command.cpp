/*
 * Registers "startup", a synchronous command that replies with the start state built from this
 * process's own command line.
 */
#include "fileio/startup_state.h"
#include "main/command_groups.h"

namespace penlume {

void register_startup_command(CommandTable& t) {
  t.add("startup", Shape::Sync,
        [](Call& c) { return Reply::of(startup_state(c.state, own_command_line())); });
}

}  // namespace penlume
