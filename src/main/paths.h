#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace penlume {

// Path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);
// The identity of a document path. Linux file names are case-sensitive, so the key is the
// path's text itself: A.md and a.md are two documents.
std::string path_key(const std::filesystem::path& p);
// An absolute path stays as it is; a relative one is joined to the current folder.
std::filesystem::path absolute_path(const std::filesystem::path& p);
// Ends in .md, .markdown, .mdown, .mkd or .txt, in any letter case.
bool is_markdown_name(const std::string& name);
// The documents an argument list names (its first element is the program path).
std::vector<std::string> paths_from_args(const std::vector<std::string>& args);
// Relative arguments resolve against `cwd` (a second launch's own folder).
std::vector<std::string> paths_from_args(const std::vector<std::string>& args,
                                         const std::filesystem::path& cwd);
std::uint64_t file_mtime_ms(const std::filesystem::path& p);
std::string file_stem_string(const std::filesystem::path& p);
std::string percent_encode(const std::string& text);
// The value of one hexadecimal digit, either case; -1 for any other character.
int hex_value(char c);
// Each "%" with two hexadecimal digits becomes that byte; everything else stays as it is.
std::string percent_decode(std::string_view text);
// Paths with NUL are never valid input.
bool has_nul(const std::string& text);

}  // namespace penlume
