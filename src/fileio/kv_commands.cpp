/*
 * Registers the key-value store's two commands, both answered inline. kv_get replies with the
 * stored value or null. kv_set replies null, and an OS failure becomes a command error carrying
 * the system's text.
 */
#include "fileio/kv_store.h"
#include "fileio/os_error.h"
#include "main/command_groups.h"

namespace penlume {

void register_kv_commands(CommandTable& t) {
  t.add("kv_get", Shape::Inline, [](Call& c) { return Reply::of(kv_get(c.state.data_dir, c.args.text("name"))); });
  t.add("kv_set", Shape::Inline, [](Call& c) {
    std::string name = c.args.text("name");
    const json& value = c.args.value("value");
    try {
      kv_set(c.state.data_dir, name, value);
    } catch (const std::system_error& e) {
      throw CommandError(os_error_text(e));
    }
    return Reply::null();
  });
}

}  // namespace penlume
