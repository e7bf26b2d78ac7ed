/*
 * Registers watch_files, a synchronous command that passes the "files" list to watch_files and
 * answers null.
 */
#include "fileio/document_watch.h"
#include "main/command_groups.h"

namespace penlume {

void register_watch_commands(CommandTable& t) {
  t.add("watch_files", Shape::Sync, [](Call& c) {
    watch_files(c.state, c.shell, c.args.texts("files"));
    return Reply::null();
  });
}

}  // namespace penlume
