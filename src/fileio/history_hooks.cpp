/*
 * Links saves to history_store. The first two functions keep the text on disk before it changes;
 * the third queues the saved text as a new version.
 */
#include "fileio/history_hooks.h"

#include <filesystem>
#include <system_error>

#include "fileio/document_read.h"
#include "fileio/history_store.h"
#include "fileio/now_ms.h"
#include "fileio/version_queue.h"

namespace penlume {

void keep_text_before_overwrite(AppState& state, const std::string& path) {
  try {
    // Passing manual as true skips the minimum gap, so the current text is kept whenever it
    // differs from the newest version.
    take_snapshot(state.history_dir, path, read_text_file(path).content, true, now_ms());
  } catch (const std::system_error&) {
    // An unreadable file has no text to keep; the save goes on.
  }
}

void keep_first_version(AppState& state, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  if (!list_snapshots(state.history_dir, path).empty()) return;
  keep_text_before_overwrite(state, path);
}

void keep_version_after_save(AppState& state, const std::string& path, std::string content, bool manual) {
  // The time is taken at the save, not when the queued write runs.
  queue_version_write([dir = state.history_dir, path, content = std::move(content), manual, now = now_ms()] {
    take_snapshot(dir, path, content, manual, now);
  });
}

}  // namespace penlume
