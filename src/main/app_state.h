#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "main/byte_tickets.h"
#include "main/cancellation.h"
#include "main/gate.h"
#include "main/guarded.h"
#include "main/json.h"
#include "platform/debounce_timers.h"
#include "platform/doc_watch.h"
#include "platform/keyed_locks.h"
#include "platform/tree_watch.h"

namespace penlume {

struct Settings {
  std::filesystem::path path;
  std::string ai_key;
  json values = json::object();
  json sync_secrets = json::object();  // secret name -> text
  std::vector<std::string> memory_only_secrets;  // secrets the credential store refused this session
  bool secrets_loading = false;  // the store has not answered the start's reads yet
  std::vector<std::string> secrets_set_while_loading;  // the load's late answer leaves these alone
  bool store_unanswered = false;  // the store fell silent once: it is not asked again this run
  // How long a write waits for the store: it runs on the thread of the command that set it.
  std::chrono::milliseconds store_write_limit = std::chrono::seconds(5);
  bool keep_original_before_save = false;  // the file on disk did not parse: back it up first
};

// The one shared record of the native side; every mutable field has its own lock.
struct AppState {
  AppState(std::filesystem::path data, Settings s)
      : data_dir(data), history_dir(data / "history"), drafts_dir(data / "drafts"),
        settings(std::move(s)) {}

  const std::filesystem::path data_dir;
  const std::filesystem::path history_dir;
  const std::filesystem::path drafts_dir;
  Guarded<Settings> settings;
  // Open once the secrets of the start are in `settings`; readers of a secret wait here first.
  Gate secrets_loaded;
  Guarded<std::unordered_map<std::string, std::string>> known_contents;
  Guarded<std::unordered_set<std::string>> watched_files;
  Guarded<std::unordered_map<std::string, std::uint64_t>> event_stamps;
  // By path_key: a save and the check of an outside change never interleave on one document.
  KeyedLocks document_locks;
  // The watchers' trailing timers; destroyed after the watchers, which schedule them.
  DebounceTimers watch_timers;
  Guarded<std::unique_ptr<TreeWatch>> folder_watcher;
  Guarded<std::unique_ptr<DocWatch>> file_watcher;
  // Running AI streams by request id; an entry is removed by the stream's end or by a stop.
  Guarded<std::unordered_map<std::string, std::shared_ptr<Cancellation>>> ai_tasks;
  // Large bytes the page moves in pieces, by ticket.
  ByteTickets byte_tickets;
};

}  // namespace penlume
