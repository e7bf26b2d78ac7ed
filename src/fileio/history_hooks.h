#pragma once
#include <string>

#include "main/app_state.h"

namespace penlume {

// The version-history steps of a save. Called before the write: keeps the file's current
// text as its first version when it has no history yet.
void keep_first_version(AppState& state, const std::string& path);
// Called before the file is rewritten in place: keeps its current text as a version unless
// the newest version already holds it, so a write cut short cannot lose it.
void keep_text_before_overwrite(AppState& state, const std::string& path);
// Called after a successful write with the text as the page sent it. The version is written
// behind the save's answer; every history reader waits for it (version_queue.h).
void keep_version_after_save(AppState& state, const std::string& path, std::string content, bool manual);

}  // namespace penlume
