#pragma once
#include <string>
#include <string_view>

namespace penlume {

// Decoders and encoders of the WHATWG Encoding Standard. Decoders never fail: every
// malformed sequence becomes U+FFFD. Text in and out is UTF-8.

std::string decode_gb18030(std::string_view bytes);
// Characters the encoder cannot map are written as "&#<decimal code point>;".
std::string encode_gb18030(std::string_view text);

std::string decode_utf16le(std::string_view bytes);
std::string decode_utf16be(std::string_view bytes);
// Code units without a byte-order mark; characters above U+FFFF as surrogate pairs.
std::string encode_utf16le(std::string_view text);
std::string encode_utf16be(std::string_view text);

}  // namespace penlume
