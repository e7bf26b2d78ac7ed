#pragma once
#include <string>

#include "main/app_state.h"

namespace penlume {

// The three secrets live in the system's credential store, never in "settings.json".
// Callers hold the settings lock.

// Sets a sync secret ("password" or "secretKey") in memory and in its item (an empty value
// deletes the item); false when the store refused it.
bool store_sync_secret(Settings& s, const std::string& name, const std::string& value);
// Start: secrets from the store, else from the plain copies an older file holds, and those
// copies moved into the store when it takes them. Changes `values` in memory only.
void load_secrets_at_start(Settings& s);
// `set_settings`: takes the secrets out of `patch` and stores them before the patch is merged.
void take_secrets_from_patch(Settings& s, json& patch);

}  // namespace penlume
