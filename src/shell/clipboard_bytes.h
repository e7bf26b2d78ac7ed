#pragma once
#include <functional>
#include <optional>
#include <string>

namespace penlume::shell {

// Asks the CLIPBOARD selection's owner for its bytes under one target it lists, taken as they come
// (a picture is not decoded); nothing when the owner offers none. Main thread only.
void read_clipboard_bytes(const std::string& type, std::function<void(std::optional<std::string>)> done);

}  // namespace penlume::shell
