/*
 * Returns the bytes a raw request carries. With an "x-ticket" header these are the write held by
 * that ticket, and taking them ends the ticket. Otherwise the request body is copied with
 * own_copy.
 */
#include "fileio/carried_bytes.h"

#include "fileio/file_bytes.h"
#include "fileio/os_error.h"
#include "main/raw_request.h"

namespace penlume {

std::string carried_bytes(const Args& args, const char* key, const Request& request, ByteTickets& tickets) {
  if (request.headers.count("x-ticket")) {
    auto ticket = ByteTickets::number_of(header_text(request, "x-ticket"));
    // A header that is not a ticket number is reported as an invalid value of `key`.
    if (!ticket) throw CommandError(args.invalid(key, "x-ticket is not a ticket"));
    return tickets.end_write(*ticket).bytes;
  }
  SourceBytes body = raw_source(request);
  try {
    // A body that cannot be copied becomes a CommandError carrying the system's message.
    return own_copy(body);
  } catch (const std::system_error& e) {
    throw CommandError(os_error_text(e));
  }
}

}  // namespace penlume
