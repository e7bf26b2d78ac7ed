#pragma once
#include <functional>

namespace penlume {

// Versions taken after a save are written here, one at a time in order, so the save can
// answer once the document itself is on disk. Every reader of the history settles first,
// so it sees the same versions as if they had been written in line.
void queue_version_write(std::function<void()> job);
// Waits until every queued write has run. A no-op on the writer's own thread.
void settle_version_writes();

}  // namespace penlume
