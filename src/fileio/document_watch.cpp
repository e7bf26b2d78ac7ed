/*
 * Turns file-system notifications for watched documents into page events. watch_files keeps the
 * set of watched paths in app state and registers each one with a single shared watcher, whose
 * handler is on_file_event. That handler stamps each watched path's key with the current
 * millisecond and schedules a delayed check. check_if_last runs check_document only when no later
 * notification has replaced that stamp. check_document then compares the file's text with the last
 * known text, under the document's lock.
 */
#include "fileio/document_watch.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include "fileio/document_read.h"
#include "fileio/now_ms.h"
#include "main/paths.h"

namespace penlume {
namespace {

// Quiet time after a notification before the document is read. A later notification's newer stamp
// turns the earlier timer's check into nothing.
constexpr std::chrono::milliseconds kSettle{350};

// stat follows links, so a link to a regular file counts as one.
bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Kept as given (never made absolute); two texts naming the same components are one path.
std::vector<std::string> existing_documents(const std::vector<std::string>& files) {
  std::vector<std::string> out;
  std::vector<std::filesystem::path> seen;
  for (const auto& f : files) {
    std::filesystem::path p(f);
    bool dup = false;
    // The first text naming a regular file is the one returned. A duplicate of a text that failed
    // the file check is checked again.
    for (const auto& s : seen) dup = dup || s == p;
    if (dup || !is_regular_file(f)) continue;
    seen.push_back(std::move(p));
    out.push_back(f);
  }
  return out;
}

void check_if_last(AppState& app, ShellHandle& shell, const std::string& path, const std::string& key,
                   std::uint64_t stamp) {
  // The stamp matches only when no notification for this key arrived after the timer was set. A
  // missing key also skips the check.
  bool last = app.event_stamps.with([&](auto& stamps) {
    auto it = stamps.find(key);
    return it != stamps.end() && it->second == stamp;
  });
  if (last) check_document(app, shell, path);
}

}  // namespace

void watch_files(AppState& app, ShellHandle& shell, const std::vector<std::string>& files) {
  // Filtering runs before any lock is taken. A path that is missing or is not a regular file now
  // is neither watched nor kept.
  std::vector<std::string> fresh = existing_documents(files);
  app.file_watcher.with([&](std::unique_ptr<DocWatch>& watcher) {
    // The watcher is made on the first call and reused afterwards.
    if (!watcher)
      watcher = std::make_unique<DocWatch>(
          [&app, &shell](const std::vector<std::string>& paths) { on_file_event(app, shell, paths); });
    // watched_files is replaced whole by the new set. The old paths that are not in it are handed
    // back to be unwatched.
    std::vector<std::string> removed = app.watched_files.with([&](auto& watched) {
      std::unordered_set<std::string> now(fresh.begin(), fresh.end());
      std::vector<std::string> gone;
      for (const auto& w : watched)
        if (!now.count(w)) gone.push_back(w);
      watched = std::move(now);
      return gone;
    });
    for (const auto& p : removed) watcher->unwatch(p);
    // A kept path is renewed: its folder may have come back, its link may point elsewhere.
    for (const auto& p : fresh) watcher->watch(p);
  });
}

void on_file_event(AppState& app, ShellHandle& shell, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    // The match is on the exact text given to watch_files.
    bool watched = app.watched_files.with([&](auto& w) { return w.count(path) > 0; });
    if (!watched) continue;
    std::string key = path_key(path);
    std::uint64_t stamp = now_ms();
    // std::exchange stores the new stamp and yields the old one. A key's first notification
    // compares against a default-inserted 0.
    bool newer = app.event_stamps.with([&](auto& stamps) { return std::exchange(stamps[key], stamp) != stamp; });
    // A rewrite brings several notifications per millisecond; the first has set the timer.
    if (newer)
      app.watch_timers.schedule(key, kSettle, [&app, &shell, path, key, stamp] { check_if_last(app, shell, path, key, stamp); });
  }
}

void check_document(AppState& app, ShellHandle& shell, const std::string& path,
                    const std::function<void()>& after_read) {
  const std::string key = path_key(path);
  const std::string text = path_text(path);
  auto hold = app.document_locks.lock(key);
  struct stat st;
  // Any stat failure, not only a missing file, is reported as a deletion.
  if (::stat(path.c_str(), &st) != 0) {
    shell.emit("file-deleted", json::array({text}));
    return;
  }
  TextFile file;
  try {
    file = read_text_file(path);
  } catch (const std::exception&) {
    return;  // still being written, or unreadable: the next notification tries again
  }
  if (after_read) after_read();
  // Only the last text per key is kept. The first check of a key therefore always reports a
  // change, and a repeat of the same text reports nothing.
  bool known = app.known_contents.with([&](auto& contents) {
    auto [it, added] = contents.try_emplace(key);
    if (!added && it->second == file.content) return true;
    it->second = file.content;
    return false;
  });
  if (known) return;
  shell.emit("file-changed", json::array({json{{"bom", file.bom},
                                               {"content", std::move(file.content)},
                                               {"encoding", file.encoding},
                                               {"eol", file.eol},
                                               {"path", text}}}));
}

}  // namespace penlume
