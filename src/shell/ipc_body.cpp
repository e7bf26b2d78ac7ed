/*
 * Reads a scheme request's body on the main loop as a chain of async reads, each into a fresh
 * piece, and hands the pieces to a callback; join_pieces then makes one string of them. A heap
 * BodyRead carries the stream, the pieces and the callback from read to read, and is freed before
 * the callback runs.
 */
#include "shell/ipc_body.h"

#include "fileio/huge_pages.h"

namespace penlume::shell {
namespace {

// Small calls read one small piece; large bodies grow to pieces of a mebibyte.
constexpr gsize kFirstPiece = 64 << 10;
constexpr gsize kLargestPiece = 1 << 20;

struct BodyRead {
  GInputStream* in;
  BodyPieces pieces;
  std::function<void(BodyPieces)> done;
};

void read_next(BodyRead* r);

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<BodyRead*>(data);
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (n > 0) {
    r->pieces.back().size = static_cast<std::size_t>(n);
    read_next(r);
    return;
  }
  // The end, or a stream that failed: the command is judged on what arrived.
  r->pieces.pop_back();
  g_object_unref(r->in);
  auto done = std::move(r->done);
  auto pieces = std::move(r->pieces);
  delete r;
  done(std::move(pieces));
}

void read_next(BodyRead* r) {
  // Sizes double per read: with 0 to 3 pieces held, 64, 128, 256 and 512 KiB; from the fifth piece
  // on, 1 MiB.
  gsize size = r->pieces.size() >= 4 ? kLargestPiece : kFirstPiece << r->pieces.size();
  r->pieces.push_back({std::unique_ptr<char[]>(new char[size]), 0});
  g_input_stream_read_async(r->in, r->pieces.back().bytes.get(), size, G_PRIORITY_DEFAULT, nullptr, on_body_read, r);
}

}  // namespace

std::string join_pieces(BodyPieces pieces) {
  std::size_t size = 0;
  for (const auto& p : pieces) size += p.size;
  std::string out;
  out.reserve(size);
  back_with_huge_pages(out);
  for (auto& p : pieces) {
    out.append(p.bytes.get(), p.size);
    p.bytes.reset();
  }
  return out;
}

void read_request_body(WebKitURISchemeRequest* request, std::function<void(BodyPieces)> done) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) {
    done({});
    return;
  }
  read_next(new BodyRead{in, {}, std::move(done)});
}

}  // namespace penlume::shell
