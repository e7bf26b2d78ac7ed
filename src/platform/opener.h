#pragma once
#include <string>

namespace penlume {

// True for http:, https: and mailto: addresses, in any letter case.
bool is_web_or_mail_url(const std::string& url);
// Opens a URI with the desktop's default handler; false when nothing could take it.
bool launch_default_for_uri(const std::string& uri);

}  // namespace penlume
