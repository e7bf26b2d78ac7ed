#pragma once
#include "fileio/save_args.h"
#include "main/byte_tickets.h"
#include "main/request.h"

namespace penlume {

// Decodes a save sent as raw bytes: the body is the text, "x-path" the target, and the optional
// "x-encoding", "x-eol", "x-bom" and "x-manual" the rest ("1" or "0" for the two booleans).
// With "x-ticket" the text is the write that ticket holds instead of the body, and the ticket
// ends. Failures throw the same invalid-argument texts as the JSON form.
SaveArgs decode_raw_save_args(const Args& args, const Request& request, ByteTickets& tickets);

}  // namespace penlume
