#pragma once
#include <chrono>
#include <thread>

#include "main/app_state.h"
#include "settings/secrets.h"

namespace penlume {

// A store silent for this long counts as failed for the rest of the run. libsecret itself may
// wait forever on a service that owns its name but never replies.
constexpr std::chrono::milliseconds kStoreAnswerLimit{25000};

// Start: the secrets are read on a thread of their own, so neither the window nor any command
// that needs no secret waits for the store. Readers of a secret wait at `secrets_loaded`.
std::thread start_secrets_load(AppState& state, SecretReader read,
                               std::chrono::milliseconds limit = kStoreAnswerLimit);

}  // namespace penlume
