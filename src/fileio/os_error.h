#pragma once
#include <string>
#include <system_error>

namespace penlume {

// The system's text for an error: its description, then " (os error N)".
std::string os_error_text(int code);
std::string os_error_text(const std::system_error& e);

[[noreturn]] void throw_os_error(int code);

}  // namespace penlume
