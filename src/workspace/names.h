#pragma once
#include <string>
#include <string_view>

namespace penlume {

// Names no folder walk enters or lists: those beginning with "." and "node_modules", "__pycache__".
bool is_ignored_dir(std::string_view name);
// "assets", or any name ending in ".assets" in any letter case: image folders the tree hides.
bool is_assets_folder(std::string_view name);
// The name without its Markdown ending: "a.b.MD" gives "a.b".
std::string without_markdown_ending(std::string_view name);
// folder + "/" + name, with no second slash when the folder already ends in one.
std::string join_path(std::string_view folder, std::string_view name);
// A "/"-separated relative path of which some name begins with ".".
bool has_dot_component(std::string_view relative);
// Names an existing folder, following links; a path with NUL names nothing.
bool is_existing_folder(const std::string& path);

}  // namespace penlume
