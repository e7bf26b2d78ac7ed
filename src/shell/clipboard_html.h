#pragma once
#include <string>

namespace penlume::shell {

// Offers an HTML fragment on the CLIPBOARD selection as text/html and as plain text, the same
// UTF-8 bytes under every target: rich editors take the markup, plain ones its source.
void write_clipboard_html(const std::string& html);

}  // namespace penlume::shell
