#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace penlume {

// A whole reference in the URI encoding the page writes: spaces, non-ASCII and other unsafe
// bytes as %XX, letters, digits, "%" and URI punctuation as they are.
std::string uri_encode_reference(std::string_view text);
// `text` with every "(" + old + "/" turned into "(" + new + "/", in plain and in encoded
// form, in one pass so a replacement is never replaced again; nothing when none was found.
std::optional<std::string> replace_folder_references(std::string_view text, const std::string& old_folder,
                                                     const std::string& new_folder);
// Rewrites the document's references to its renamed companion folder, in the document's own
// encoding, line ends and mark; left alone when unreadable or when its bytes would change
// beyond the references (lone CRs, mixed line ends, invalid bytes).
void rewrite_folder_references(const std::string& document, const std::string& old_folder,
                               const std::string& new_folder);

}  // namespace penlume
