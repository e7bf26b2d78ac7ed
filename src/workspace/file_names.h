#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace penlume {

// The nine characters Windows forbids become "_", then white space goes from both ends.
std::string sanitize_name(std::string_view name);
// The first of stem+ending, stem-1+ending, stem-2+ending, ... that names no entry in `folder`.
std::string unique_path(const std::string& folder, const std::string& stem, const std::string& ending);
// The last name of a path, trailing slashes ignored; empty for a root or an empty path.
std::string last_name(std::string_view path);
// The path without its last name, or nothing when it has none ("a.md" gives "").
std::optional<std::string> parent_of(std::string_view path);
// The part after the last "." of a name; a name that only begins with "." has none.
std::optional<std::string> name_ending(std::string_view name);
// Equal after dropping empty and "." components, so "/a//b/" names "/a/b".
bool same_components(std::string_view a, std::string_view b);
// A name is taken when lstat sees an entry: a dangling link holds its name too.
bool entry_exists(const std::string& path);
// "“name” 已存在"
std::string exists_text(const std::string& name);

}  // namespace penlume
