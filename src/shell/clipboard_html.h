#pragma once
#include <optional>
#include <string>

namespace penlume::shell {

// Offers an HTML fragment on the CLIPBOARD selection as text/html and, under the plain targets,
// the given plain text or else the same markup: rich editors take the markup, plain ones the text.
void write_clipboard_html(const std::string& html, const std::optional<std::string>& plain = std::nullopt);

}  // namespace penlume::shell
