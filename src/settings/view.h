#pragma once
#include <string>

#include "main/app_state.h"

namespace penlume {

// What the page sees: the stored values without plain secret copies, with the secrets from
// memory, the version, the data folder and the secrets the store refused. Built per answer.
// While the start's secrets are still being read it holds none of them and says
// `secretsLoading`.
json settings_with_secrets(const Settings& s, const std::string& version);

}  // namespace penlume
