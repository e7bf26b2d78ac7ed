/*
 * Builds the page's view from a copy of the values, so stripping the plain secret copies and
 * filling in the secrets never changes the stored values or the file.
 */
#include "settings/view.h"

#include "main/paths.h"

namespace penlume {

json settings_with_secrets(const Settings& s, const std::string& version) {
  json view = s.values;
  view.erase("aiKeyPlain");
  view.erase("aiKeyEnc");
  view.erase("syncSecretsPlain");
  auto ai = view.find("ai");
  auto sync = view.find("sync");
  if (s.secrets_loading) {
    // Not yet known: a page that sends the members back must not clear them.
    if (ai != view.end() && ai->is_object()) ai->erase("apiKey");
    if (sync != view.end() && sync->is_object()) {
      sync->erase("password");
      sync->erase("secretKey");
    }
    view["secretsLoading"] = true;
  } else {
    // Secrets are written only into an ai or sync object that already exists; a missing object
    // stays missing rather than being created.
    if (ai != view.end() && ai->is_object()) (*ai)["apiKey"] = s.ai_key;
    if (sync != view.end() && sync->is_object()) {
      // Each in-memory sync secret overwrites its member, empty values included, so the page sees
      // what memory holds.
      for (const auto& [name, value] : s.sync_secrets.items()) (*sync)[name] = value;
    }
  }
  view["version"] = version;
  view["userData"] = s.path.has_parent_path() ? path_text(s.path.parent_path()) : std::string();
  view["memoryOnlySecrets"] = s.memory_only_secrets;
  return view;
}

}  // namespace penlume
