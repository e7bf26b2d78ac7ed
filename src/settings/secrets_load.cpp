#include "settings/secrets_load.h"

namespace penlume {

std::thread start_secrets_load(AppState& state, SecretReader read) {
  state.settings.with([](Settings& s) { s.secrets_loading = true; });
  state.secrets_loaded.close();
  return std::thread([&state, read = std::move(read)] {
    StoredSecrets stored = read_stored_secrets(read);
    auto moves = state.settings.with([&](Settings& s) { return take_stored_secrets(s, stored); });
    // Readers go on with the values; the plain copies move into the store after.
    state.secrets_loaded.open();
    move_plain_copies(state.settings, moves);
  });
}

}  // namespace penlume
