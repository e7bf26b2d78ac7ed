#include "main/command_groups.h"
#include "main/version.h"
#include "settings/secrets.h"
#include "settings/settings_file.h"
#include "settings/values.h"
#include "settings/view.h"

namespace penlume {

void register_settings_commands(CommandTable& t) {
  t.add("get_settings", Shape::Inline, [](Call& c) {
    return c.state.settings.with([](Settings& s) { return Reply::of(settings_with_secrets(s, kVersion)); });
  });
  // The view with the secrets: it waits for the store's first answer, so never on the command
  // thread, which the page's other commands share.
  t.add("get_settings_once_loaded", Shape::Blocking, [](Call& c) {
    c.state.secrets_loaded.wait();
    return c.state.settings.with([](Settings& s) { return Reply::of(settings_with_secrets(s, kVersion)); });
  });
  t.add("set_settings", Shape::Inline, [](Call& c) {
    json patch = c.args.object("patch");
    return c.state.settings.with([&](Settings& s) {
      take_secrets_from_patch(s, patch);
      merge_settings(s.values, patch);
      save_settings(s);
      return Reply::of(settings_with_secrets(s, kVersion));
    });
  });
  t.add("save_session", Shape::Sync, [](Call& c) {
    json session = c.args.value("session");
    c.state.settings.with([&](Settings& s) {
      settings_set(s, "session", std::move(session));
      save_settings(s);
    });
    return Reply::null();
  });
}

}  // namespace penlume
