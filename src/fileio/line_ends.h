#pragma once
#include <string>
#include <string_view>

namespace penlume {

// "crlf" when CR LF pairs outnumber lone LFs, else "lf"; lone CRs are not counted.
const char* detect_eol(std::string_view text);
// CR LF and then every lone CR become LF.
std::string normalize_line_ends(std::string_view text);
// Every CR LF first becomes LF, then every LF becomes CR LF; lone CRs stay.
std::string expand_to_crlf(std::string_view text);

}  // namespace penlume
