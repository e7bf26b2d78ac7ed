#pragma once
#include <string>

namespace penlume {

// A mailto address with only the header fields that RFC 6068 names (to, cc, bcc, subject, body,
// in-reply-to); any other address is answered unchanged.
std::string with_standard_mail_fields(const std::string& url);

}  // namespace penlume
