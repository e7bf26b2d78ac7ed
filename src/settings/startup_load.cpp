#include "settings/startup_load.h"

#include <fstream>
#include <sstream>

namespace penlume {

Settings load_settings_at_start(const std::filesystem::path& data_dir) {
  Settings s;
  s.path = data_dir / "settings.json";
  std::ifstream in(s.path, std::ios::binary);
  if (!in) return s;
  std::stringstream ss;
  ss << in.rdbuf();
  json parsed = json::parse(ss.str(), nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) s.values = parsed;
  return s;
}

}  // namespace penlume
