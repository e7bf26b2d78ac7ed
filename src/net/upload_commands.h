#pragma once
#include "main/dispatcher.h"

namespace penlume::net {

// `upload_image` with the client's whole-exchange limit; the program uses the host's 120 s.
void register_upload_image(CommandTable& t, long limit_seconds);

}  // namespace penlume::net
