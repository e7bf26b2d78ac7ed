#pragma once
#include <string>

namespace penlume::shell {

// A content type from a file name's extension; unknown ones are application/octet-stream.
std::string content_type_for(const std::string& name);

}  // namespace penlume::shell
