/*
 * Sends an upload request and keeps its status and at most 1 MiB of its answer, through the head
 * and body callbacks given to http_exchange.
 */
#include "net/upload_answer.h"

namespace penlume::net {
namespace {

constexpr std::size_t kMostAnswer = 1u << 20;

}  // namespace

UploadAnswer send_upload(const HttpRequest& request) {
  UploadAnswer answer;
  bool too_long = false;
  HttpReader reader{[&](const HttpHead& head) {
                      answer.status = head.status;
                      return true;
                    },
                    [&](std::string_view piece) {
                      if (answer.body.size() + piece.size() > kMostAnswer) {
                        too_long = true;
                        // Returning false stops the exchange, and `too_long` records why.
                        return false;
                      }
                      answer.body.append(piece);
                      return true;
                    }};
  HttpOutcome out = http_exchange(request, reader);
  if (!out.head) {
    // With no head at all, the failure is reported, or a default one if the exchange gave none.
    answer.failure = out.failure ? std::move(out.failure) : HttpFailure{};
    return answer;
  }
  // After a head, an overlong or broken body is dropped, but the status is kept and failure stays
  // empty.
  if (too_long || out.failure) answer.body.clear();
  return answer;
}

std::string first_characters(const std::string& utf8, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < utf8.size() && n < count; ++n) {
    // Each step skips one lead byte and its continuation bytes: "中a" with count 1 keeps three
    // bytes.
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return utf8.substr(0, i);
}

}  // namespace penlume::net
