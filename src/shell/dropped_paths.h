#pragma once
#include <string>
#include <vector>

namespace penlume::shell {

// The local files named by a dropped text/uri-list, in order: only file: URIs of this machine
// whose names are UTF-8. Reads no disk.
std::vector<std::string> local_file_paths(const std::vector<std::string>& uris);

// The paths that are not folders (a path that cannot be read stays: opening it reports why).
std::vector<std::string> without_folders(const std::vector<std::string>& paths);

}  // namespace penlume::shell
