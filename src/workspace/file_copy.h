#pragma once
#include <functional>
#include <string>

namespace penlume {

// Copies the regular file `from` into a file created exclusively at next_name(), asking
// for the next name while the one given is taken. A copy that fails half-way is removed.
// Answers the path written, or throws std::system_error.
std::string copy_to_new_file(const std::string& from, const std::function<std::string()>& next_name);

}  // namespace penlume
