#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace penlume::shell {

// A request body as read: pieces in order, joined where the time to copy them is not the
// main thread's.
struct BodyPiece {
  std::unique_ptr<char[]> bytes;  // left uninitialised: filling it first would double the work
  std::size_t size = 0;
};
using BodyPieces = std::vector<BodyPiece>;
std::string join_pieces(BodyPieces pieces);

// Reads the body of a scheme request asynchronously on the main loop, one piece per turn of
// the loop, so a large body never holds it; `done` runs on the main thread once, with what
// was read (nothing when the request has no body).
void read_request_body(WebKitURISchemeRequest* request, std::function<void(BodyPieces)> done);

}  // namespace penlume::shell
