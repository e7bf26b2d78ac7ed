#include "settings/secrets_load.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace penlume {
namespace {

// The store's answers, handed from the reading thread, which may outlive the load that stopped
// waiting for it.
struct Handover {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<StoredSecrets> stored;
};

std::optional<StoredSecrets> read_within(const SecretReader& read, std::chrono::milliseconds limit) {
  auto handover = std::make_shared<Handover>();
  std::thread([handover, read] {
    StoredSecrets stored = read_stored_secrets(read);
    {
      std::lock_guard<std::mutex> lock(handover->mutex);
      handover->stored = std::move(stored);
    }
    handover->answered.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(handover->mutex);
  handover->answered.wait_for(lock, limit, [&] { return handover->stored.has_value(); });
  return handover->stored;
}

}  // namespace

std::thread start_secrets_load(AppState& state, SecretReader read, std::chrono::milliseconds limit) {
  state.settings.with([](Settings& s) { s.secrets_loading = true; });
  state.secrets_loaded.close();
  return std::thread([&state, read = std::move(read), limit] {
    std::optional<StoredSecrets> stored = read_within(read, limit);
    auto writes = state.settings.with([&](Settings& s) { return take_stored_secrets(s, stored); });
    // Readers go on with the values; the store gets its writes after.
    state.secrets_loaded.open();
    write_after_load(state.settings, writes);
  });
}

}  // namespace penlume
