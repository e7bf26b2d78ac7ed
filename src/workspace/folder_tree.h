#pragma once
#include <string>

#include "main/json.h"

namespace penlume {

// The Markdown documents and the folders of `folder`, nine levels down, folders first in
// natural order: [{children, dir, name, path}]. Unlistable folders give [].
json read_tree(const std::string& folder, int depth = 0);

}  // namespace penlume
