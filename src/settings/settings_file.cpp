#include "settings/settings_file.h"

#include <system_error>

#include "fileio/file_bytes.h"
#include "fileio/write_atomic.h"
#include "main/json_parse.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> read_bytes(const fs::path& path) {
  try {
    return read_regular_file(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// The broken file is the user's: its bytes go beside it before it is overwritten.
bool keep_original(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return !ec;
  auto bytes = read_bytes(path);
  if (!bytes) return false;
  try {
    fs::path backup = path;
    backup += ".bad";
    write_atomic(backup, *bytes);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

SettingsFile read_settings_file(const fs::path& path) {
  SettingsFile out;
  auto bytes = read_bytes(path);
  if (!bytes) return out;
  // Deeper than the limit counts as broken: every later walk of the values recurses.
  JsonParse parsed = parse_json(*bytes);
  if (parsed.value && parsed.value->is_object()) out.object = std::move(*parsed.value);
  else out.unusable = true;
  return out;
}

std::string settings_file_bytes(const json& values) { return values.dump(2); }

void save_settings(Settings& s) {
  std::error_code ec;
  fs::create_directories(s.path.parent_path(), ec);
  if (s.keep_original_before_save) {
    if (!keep_original(s.path)) return;
    s.keep_original_before_save = false;
  }
  try {
    write_atomic(s.path, settings_file_bytes(s.values));
  } catch (const std::exception&) {
    // Reported nowhere: the next successful save writes the change.
  }
}

}  // namespace penlume
