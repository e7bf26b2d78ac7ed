#pragma once
#include <thread>

#include "main/app_state.h"
#include "settings/secrets.h"

namespace penlume {

// Start: the secrets are read on a thread of their own, so neither the window nor any command
// that needs no secret waits for the store. Readers of a secret wait at `secrets_loaded`.
std::thread start_secrets_load(AppState& state, SecretReader read);

}  // namespace penlume
