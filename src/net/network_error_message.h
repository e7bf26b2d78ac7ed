#pragma once
#include <string>

#include "net/http_client.h"

namespace penlume::net {

// One line of Chinese text for a transfer that failed, decided by libcurl's code and errno,
// never by their wording (which may be localised).
std::string network_error_message(const HttpFailure& failure);

// True when the server's machine answered that nothing listens there; features that are not
// the AI's word this themselves, since the text above names the local model servers.
bool connection_refused(const HttpFailure& failure);

}  // namespace penlume::net
