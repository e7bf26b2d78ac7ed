#pragma once
#include <string>
#include <string_view>

namespace penlume::net {

// The address the user typed, without white space around it or "/" at its end, then `path`.
std::string endpoint_url(std::string_view base, std::string_view path);

}  // namespace penlume::net
