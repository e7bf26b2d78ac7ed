#include "settings/secrets_load.h"

#include <optional>

#include "settings/store_call.h"

namespace penlume {

std::thread start_secrets_load(AppState& state, SecretReader read, std::chrono::milliseconds limit) {
  state.settings.with([](Settings& s) { s.secrets_loading = true; });
  state.secrets_loaded.close();
  return std::thread([&state, read = std::move(read), limit] {
    std::optional<StoredSecrets> stored =
        answer_within<StoredSecrets>([read] { return read_stored_secrets(read); }, limit);
    auto writes = state.settings.with([&](Settings& s) { return take_stored_secrets(s, stored); });
    // Readers go on with the values; the store gets its writes after.
    state.secrets_loaded.open();
    write_after_load(state.settings, writes);
  });
}

}  // namespace penlume
