#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace penlume {

// The texts a reader of a document can take a file path from: the text as written, with HTML
// character references decoded, with Markdown backslash escapes taken away, with %XX decoded,
// and with backslashes read as slashes. Each distinct one is handed to `visit` once; a path
// mentioned in any of them is mentioned by the document. Answers whether the text holds a
// named character reference this reading does not know (a path could hide behind it).
bool for_each_reader_view(std::string_view text, const std::function<void(std::string_view)>& visit);

// ASCII letters lower-cased, every other byte kept: offsets stay those of `text`.
std::string ascii_folded(std::string_view text);

// What Markdown, HTML, CSS and plain text put before a path: white space, brackets, quotes, "=", ":" ...
bool is_reference_delimiter(char c);

// Where a reference that ends at `end` in `view` begins, when one beginning at `start` or
// earlier on the same line, right after a delimiter, resolves from `base` to a path `names`
// accepts.
std::optional<std::size_t> reference_start(std::string_view view, std::size_t start, std::size_t end,
                                           const std::filesystem::path& base,
                                           const std::function<bool(const std::filesystem::path&)>& names);

}  // namespace penlume
