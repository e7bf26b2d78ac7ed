#pragma once
#include <string>
#include <string_view>

namespace penlume {

// The bytes a document is saved as; cannot fail. "gbk" and "gb18030" both write the full
// GB18030 form without a mark; "utf16le"/"utf16be" as code units; any other name as UTF-8.
// Only the exact eol "crlf" turns line ends into CR LF.
// True when encode_text would answer the text's own bytes: UTF-8 without a mark and LF kept.
bool encodes_as_is(std::string_view encoding, bool bom, std::string_view eol);
std::string encode_text(std::string_view text, std::string_view encoding, bool bom, std::string_view eol);

}  // namespace penlume
