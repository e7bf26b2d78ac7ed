#pragma once
#include <string>

#include "main/app_state.h"

namespace penlume {

// Puts `path` first in `recent` (newest first, at most 15, exact byte comparison), makes it
// `lastFile` and saves. The first form takes the settings lock; the second expects it held.
void remember_recent(AppState& state, const std::string& path);
void remember_recent(Settings& s, const std::string& path);

}  // namespace penlume
