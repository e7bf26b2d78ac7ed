#pragma once
#include <string>

namespace penlume::shell {

// Hands an http, https or mailto link to the desktop's default handler; anything else is dropped.
void open_web_link(const std::string& uri);

}  // namespace penlume::shell
