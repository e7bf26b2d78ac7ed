/*
 * Builds SaveArgs from a raw request's headers and body. Failures are reported as an invalid
 * "args" value, in the same words as the JSON decoder uses.
 */
#include "fileio/raw_save_args.h"

#include "fileio/carried_bytes.h"
#include "main/raw_request.h"
#include "platform/utf8.h"

namespace penlume {
namespace {

constexpr const char* kKey = "args";

bool flag(const Args& args, const Request& r, const char* header, bool fallback) {
  // An absent header keeps the fallback, which is the SaveArgs field's default.
  if (!r.headers.count(header)) return fallback;
  std::string v = header_text(r, header);
  if (v == "1") return true;
  if (v == "0") return false;
  // Any text other than "1" or "0" is reported as a string given where a boolean was expected.
  throw CommandError(args.invalid(kKey, args.type_mismatch(json(v), "a boolean")));
}

void text(const Request& r, const char* header, std::string& out) {
  if (r.headers.count(header)) out = header_text(r, header);
}

}  // namespace

SaveArgs decode_raw_save_args(const Args& args, const Request& request, ByteTickets& tickets) {
  SaveArgs out;
  out.filePath = header_text(request, "x-path");
  // An empty path is reported as a missing field.
  if (out.filePath.empty()) throw CommandError(args.invalid(kKey, "missing field `filePath`"));
  text(request, "x-encoding", out.encoding);
  text(request, "x-eol", out.eol);
  out.bom = flag(args, request, "x-bom", out.bom);
  out.manual = flag(args, request, "x-manual", out.manual);
  std::string body = carried_bytes(args, kKey, request, tickets);
  // Text that is not valid UTF-8 is kept with its bad sequences replaced, not refused.
  out.content = is_valid_utf8(body) ? std::move(body) : utf8_lossy(body);
  return out;
}

}  // namespace penlume
