#pragma once
#include <string>

#include "main/app_state.h"

namespace penlume {

// Puts `path` first in `recent` (newest first, at most 15, exact byte comparison), makes it
// `lastFile` and saves. The first form takes the settings lock; the second expects it held.
// Deferred leaves the file to one save_settings by the caller, for a batch of documents.
enum class RecentSave { Now, Deferred };

void remember_recent(AppState& state, const std::string& path, RecentSave when = RecentSave::Now);
void remember_recent(Settings& s, const std::string& path, RecentSave when = RecentSave::Now);

}  // namespace penlume
