#pragma once

namespace penlume {
// The program's version, as the settings view and the shell's configuration report it.
constexpr const char* kVersion = "2.3.0";
}  // namespace penlume
