#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/app_state.h"

namespace penlume {

// The three secrets live in the system's credential store, never in "settings.json".

// How the start asks the store for one entry by its user name (platform/secret_store.h).
using SecretReader = std::function<std::optional<std::string>(const std::string& user)>;

// The store's answers for the three entries, asked with no lock held: the store may answer
// late or never.
struct StoredSecrets {
  std::optional<std::string> ai;
  std::map<std::string, std::optional<std::string>> sync;
};
StoredSecrets read_stored_secrets(const SecretReader& read);

// A secret for the store once the start's reads are answered: one that came from a plain copy,
// or one the user set while the store was being read. The plain places that hold it go once the
// store has it.
struct StoreWrite {
  std::string name;  // as the settings view names it: "ai.apiKey", "sync.password"
  std::string value;
  std::vector<std::pair<std::string, std::string>> places;  // key and member ("" for the key itself)
  bool set_by_user = false;  // its outcome is named in the view like any write of the user's
};

// Start, under the settings lock: the secrets from the store's answers (none: it stayed silent,
// counted as failed for the rest of the run), else from the plain copies an older file holds; a
// secret set while the store was being read keeps its value. Changes `values` in memory only and
// ends the loading.
std::vector<StoreWrite> take_stored_secrets(Settings& s, const std::optional<StoredSecrets>& answer);
// Start, after the secrets are in: writes into the store without holding the lock, then drops
// the plain places. A secret changed meanwhile is stored again with its new value, so the late
// write never overtakes the user's.
void write_after_load(Guarded<Settings>& settings, const std::vector<StoreWrite>& writes);

// `set_settings`, under the settings lock: takes the secrets out of `patch` and stores them
// before the patch is merged. A store silent for `store_write_limit` counts as failed for the
// rest of the run: the secret, and every one set after, lives in memory only.
void take_secrets_from_patch(Settings& s, json& patch);

}  // namespace penlume
