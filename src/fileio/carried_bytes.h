#pragma once
#include <string>

#include "main/args.h"
#include "main/byte_tickets.h"
#include "main/request.h"

namespace penlume {

// The bytes a raw call carries: its body, or with "x-ticket" the write that ticket holds, and the
// ticket ends. A ticket that is none is an invalid `key`; a body that cannot be read back says
// why in the system's words, as every read does.
std::string carried_bytes(const Args& args, const char* key, const Request& request, ByteTickets& tickets);

}  // namespace penlume
