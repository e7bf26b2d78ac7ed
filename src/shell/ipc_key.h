#pragma once
#include <string>
#include <string_view>

namespace penlume::shell {

// A secret made once per launch. Only the main frame's copy of the shell's page library
// holds it (in its closure) and sends it with every command; frames that the page or a
// document creates never see it, so their direct calls are refused.
constexpr const char* kIpcKeyHeader = "x-penlume-key";

std::string new_ipc_key();
// The shell's page library with the key written in place of its placeholder.
std::string page_library_with_key(std::string_view library, const std::string& key);
// Compares in time that does not depend on where the texts differ.
bool ipc_key_matches(const std::string& expected, const char* given);

}  // namespace penlume::shell
