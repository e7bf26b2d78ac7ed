#include "fileio/history_hooks.h"

namespace penlume {

void keep_first_version(AppState&, const std::string&) {}

void keep_version_after_save(AppState&, const std::string&, const std::string&, bool) {}

}  // namespace penlume
