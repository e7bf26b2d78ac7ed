/*
 * Builds the state the window opens with. That state holds the documents named on the command
 * line, then the previous session's tabs or last file when restore is on, then the stored drafts.
 * Session settings are copied out before anything opens. Documents open with their recent-list
 * save deferred, and at most one settings save follows at the end.
 */
#include "fileio/startup_state.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "fileio/document_read.h"
#include "fileio/draft_store.h"
#include "fileio/file_bytes.h"
#include "settings/settings_file.h"
#include "main/paths.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

struct SessionSettings {
  bool restore = false;
  json session;
  std::optional<std::string> last_file;
};

SessionSettings read_session_settings(AppState& state) {
  // Copies everything needed inside `with`, so the settings are held only for this read.
  return state.settings.with([](Settings& s) {
    SessionSettings out;
    const json& v = s.values;
    if (!v.is_object()) return out;
    auto restore = v.find("restoreSession");
    // Only a JSON true turns restore on; a missing or non-boolean value leaves it off.
    out.restore = restore != v.end() && restore->is_boolean() && restore->get<bool>();
    auto session = v.find("session");
    if (session != v.end()) out.session = *session;
    auto last = v.find("lastFile");
    if (last != v.end() && last->is_string()) out.last_file = last->get<std::string>();
    return out;
  });
}

std::optional<json> open_existing(AppState& state, const std::string& path) {
  std::error_code ec;
  // Paths containing a NUL, and paths that are not regular files, are skipped without an open; an
  // open that throws is skipped too.
  if (has_nul(path) || !fs::is_regular_file(path, ec)) return std::nullopt;
  try {
    return open_document(state, path, RecentSave::Deferred);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

json member_or_null(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? json(nullptr) : *it;
}

json session_active(const json& session) {
  auto it = session.find("active");
  if (it == session.end()) return 0;
  // Only a non-negative integer is taken as the active index; anything else becomes 0.
  if (it->type() == json::value_t::number_unsigned) return *it;
  if (it->type() == json::value_t::number_integer && it->get<std::int64_t>() >= 0) return *it;
  return 0;
}

json session_docs(AppState& state, const json& tabs) {
  json docs = json::array();
  for (const json& tab : tabs) {
    json path = tab.is_object() ? member_or_null(tab, "path") : json(nullptr);
    json draft_id = tab.is_object() ? member_or_null(tab, "draftId") : json(nullptr);
    if (path.is_string()) {
      auto doc = open_existing(state, path.get<std::string>());
      // A tab whose file cannot be opened is dropped, so the tabs after it move up.
      if (!doc) continue;
      (*doc)["draftId"] = draft_id;
      (*doc)["scrollTop"] = member_or_null(tab, "scrollTop");
      docs.push_back(std::move(*doc));
    } else if (draft_id.is_string()) {
      // A tab with no path but a draft id becomes an empty untitled document; a tab with neither
      // is dropped.
      docs.push_back(json{{"content", ""}, {"draftId", draft_id}, {"path", nullptr}});
    }
  }
  return docs;
}

}  // namespace

json startup_state(AppState& state, const std::vector<std::string>& launch_args) {
  // Read before the command-line documents open: opening one makes it `lastFile`, and the
  // fallback must bring back the previous run's document, not one of this launch's.
  SessionSettings settings = read_session_settings(state);
  json docs = json::array();
  for (const auto& path : paths_from_args(launch_args)) {
    try {
      docs.push_back(open_document(state, path, RecentSave::Deferred));
    } catch (const std::exception&) {
      // A document that cannot be opened is left out; the others still open.
    }
  }

  json active = 0;
  json restored = json::array();
  if (settings.restore) {
    const json& session = settings.session;
    auto tabs = session.is_object() ? session.find("tabs") : session.end();
    if (session.is_object() && tabs != session.end() && tabs->is_array()) {
      active = session_active(session);
      restored = session_docs(state, *tabs);
    } else if (settings.last_file) {
      if (auto doc = open_existing(state, *settings.last_file)) restored.push_back(std::move(*doc));
    }
  }

  // One write of the recent list for every document this start opened.
  if (!docs.empty() || !restored.empty()) state.settings.with([](Settings& s) { save_settings(s); });

  json drafts = json::array();
  for (json& d : list_drafts(state.drafts_dir)) drafts.push_back(std::move(d));
  return json{{"active", active}, {"docs", docs}, {"drafts", drafts}, {"sessionDocs", restored}};
}

std::vector<std::string> own_command_line() {
  std::vector<std::string> args;
  std::string bytes;
  try {
    // /proc/self/cmdline holds the arguments as NUL-separated strings; if it cannot be read, the
    // list is empty.
    bytes = read_regular_file("/proc/self/cmdline");
  } catch (const std::system_error&) {
    return args;
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    // A last argument with no NUL still counts, and a trailing NUL ends the loop without adding an
    // empty argument.
    if (end == std::string::npos) end = bytes.size();
    args.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace penlume
