#pragma once
#include <string>
#include <string_view>

namespace penlume::net {

// "接口返回 " + status, the hint for the status, "：" and the first 300 characters of what
// the error body says.
std::string chat_status_message(long status, std::string_view body);

}  // namespace penlume::net
