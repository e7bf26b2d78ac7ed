/*
 * Moves a path to the front of the "recent" list and makes it lastFile, saving at once unless
 * deferred; the AppState form runs the Settings form under the settings lock.
 */
#include "settings/recent.h"

#include "platform/utf8.h"
#include "settings/settings_file.h"
#include "settings/values.h"

namespace penlume {
namespace {
constexpr std::size_t kRecentLimit = 15;
}  // namespace

void remember_recent(Settings& s, const std::string& path, RecentSave when) {
  // A text that is not UTF-8 would make every later save of the file fail.
  std::string entry = is_valid_utf8(path) ? path : utf8_lossy(path);
  json list = json::array({entry});
  auto old = s.values.find("recent");
  if (old != s.values.end() && old->is_array()) {
    for (const auto& e : *old) {
      // The new entry already counts toward the limit, so at most 14 older entries follow it; old
      // entries that are not text are carried over, and only a text equal to the entry is skipped.
      if (list.size() >= kRecentLimit) break;
      if (e.is_string() && e.get_ref<const std::string&>() == entry) continue;
      list.push_back(e);
    }
  }
  settings_set(s, "recent", std::move(list));
  settings_set(s, "lastFile", entry);
  if (when == RecentSave::Now) save_settings(s);
}

void remember_recent(AppState& state, const std::string& path, RecentSave when) {
  state.settings.with([&](Settings& s) { remember_recent(s, path, when); });
}

}  // namespace penlume
