#include "fileio/raw_save_args.h"

#include "fileio/file_bytes.h"
#include "fileio/os_error.h"
#include "main/raw_request.h"
#include "platform/utf8.h"

namespace penlume {
namespace {

constexpr const char* kKey = "args";

bool flag(const Args& args, const Request& r, const char* header, bool fallback) {
  if (!r.headers.count(header)) return fallback;
  std::string v = header_text(r, header);
  if (v == "1") return true;
  if (v == "0") return false;
  throw CommandError(args.invalid(kKey, args.type_mismatch(json(v), "a boolean")));
}

void text(const Request& r, const char* header, std::string& out) {
  if (r.headers.count(header)) out = header_text(r, header);
}

std::string ticket_text(const Args& args, const Request& r, ByteTickets& tickets) {
  auto ticket = ByteTickets::number_of(header_text(r, "x-ticket"));
  if (!ticket) throw CommandError(args.invalid(kKey, "x-ticket is not a ticket"));
  return tickets.end_write(*ticket).bytes;
}

// A body that cannot be read back says why in the system's words, as every read does.
std::string body_text(const Request& r) {
  SourceBytes body = raw_source(r);
  try {
    return own_copy(body);
  } catch (const std::system_error& e) {
    throw CommandError(os_error_text(e));
  }
}

}  // namespace

SaveArgs decode_raw_save_args(const Args& args, const Request& request, ByteTickets& tickets) {
  SaveArgs out;
  out.filePath = header_text(request, "x-path");
  if (out.filePath.empty()) throw CommandError(args.invalid(kKey, "missing field `filePath`"));
  text(request, "x-encoding", out.encoding);
  text(request, "x-eol", out.eol);
  out.bom = flag(args, request, "x-bom", out.bom);
  out.manual = flag(args, request, "x-manual", out.manual);
  std::string body = request.headers.count("x-ticket") ? ticket_text(args, request, tickets) : body_text(request);
  out.content = is_valid_utf8(body) ? std::move(body) : utf8_lossy(body);
  return out;
}

}  // namespace penlume
