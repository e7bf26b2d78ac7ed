#include "settings/settings_file.h"

#include <system_error>

#include "fileio/file_bytes.h"
#include "fileio/private_files.h"
#include "main/json_parse.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// Settings are a few kilobytes; a file past this was not written by this program (the writer
// refuses to), and is not held in memory to find that out.
constexpr std::uint64_t kLargestSettings = 16ull << 20;

std::optional<std::string> read_bytes(const fs::path& path) {
  try {
    return read_regular_file(path, kLargestSettings);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// The broken file is the user's: its bytes go beside it before it is overwritten. One too
// large to copy through memory is moved aside whole.
bool keep_original(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return !ec;
  fs::path backup = path;
  backup += ".bad";
  auto bytes = read_bytes(path);
  if (!bytes) {
    fs::rename(path, backup, ec);
    return !ec;
  }
  try {
    write_private_file(backup, *bytes);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

SettingsFile read_settings_file(const fs::path& path) {
  SettingsFile out;
  std::string bytes;
  try {
    bytes = read_regular_file(path, kLargestSettings);
  } catch (const FileTooLarge&) {
    out.unusable = true;
    return out;
  } catch (const std::system_error&) {
    return out;
  }
  // Deeper than the limit counts as broken: every later walk of the values recurses.
  JsonParse parsed = parse_json(bytes);
  if (parsed.value && parsed.value->is_object()) out.object = std::move(*parsed.value);
  else out.unusable = true;
  return out;
}

std::string settings_file_bytes(const json& values) { return values.dump(2); }

void save_settings(Settings& s) {
  try {
    make_private_folders(s.path.parent_path(), s.path.parent_path());
  } catch (const std::system_error&) {
    return;  // a folder that cannot be made private gets no settings written into it
  }
  if (s.keep_original_before_save) {
    if (!keep_original(s.path)) return;
    s.keep_original_before_save = false;
  }
  try {
    std::string bytes = settings_file_bytes(s.values);
    if (bytes.size() > kLargestSettings) return;
    write_private_file(s.path, bytes);
  } catch (const std::exception&) {
    // Reported nowhere: the next successful save writes the change.
  }
}

}  // namespace penlume
