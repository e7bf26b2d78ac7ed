#pragma once
#include <optional>
#include <string>

namespace penlume {

// Moves a renamed document's companion folder `old_path` to `new_path` and rewrites the
// document's references to it, in its own bytes: every spelling of the folder name (plain,
// %XX, any ASCII letter case) that begins a path. When the document reads as naming the
// folder in a way that cannot be rewritten (entities, escapes, a path through another
// folder), or cannot be read or written back byte for byte, neither happens and the answer
// says why, naming the reference.
std::optional<std::string> carry_companion_folder(const std::string& document, const std::string& old_path,
                                                  const std::string& new_path);

}  // namespace penlume
