#pragma once
#include <string>

#include "main/json.h"

namespace penlume {

// The operations of file_op. Each answers its reply object: {path} on success, {error} with
// the user-facing text on failure; none throws for a failure of the file system.
json create_file_op(const std::string& folder, const std::string& name);
json create_folder_op(const std::string& parent, const std::string& name);
json rename_op(const std::string& path, const std::string& name);
json duplicate_op(const std::string& path);
json move_op(const std::string& path, const std::string& folder);

json error_reply(std::string text);
json os_error_reply(int code);
json path_reply(const std::string& path);

}  // namespace penlume
