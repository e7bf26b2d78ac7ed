/*
 * Builds start-up settings as defaults overlaid with the file's object; a file too large or not an
 * object is flagged so the first save keeps it aside.
 */
#include "settings/startup_load.h"

#include "settings/defaults.h"
#include "settings/settings_file.h"
#include "settings/values.h"

namespace penlume {

Settings load_settings_at_start(const std::filesystem::path& data_dir) {
  Settings s;
  s.path = data_dir / "settings.json";
  s.values = default_settings();
  SettingsFile file = read_settings_file(s.path);
  if (file.object) merge_settings(s.values, *file.object);
  s.keep_original_before_save = file.unusable;
  return s;
}

}  // namespace penlume
