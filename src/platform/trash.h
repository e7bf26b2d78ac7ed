#pragma once
#include <optional>
#include <string>

namespace penlume {

// Moves a file or folder into the desktop's trash (freedesktop trash through GIO); it is
// never deleted outright. Answers nothing on success, else GIO's own description.
std::optional<std::string> move_to_trash(const std::string& path);

}  // namespace penlume
