#include "net/sealed_body.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace penlume::net {
namespace {

// Fewer, larger reads: a 50 MB body in 100 pieces rather than 800.
constexpr long kSendPiece = 512L << 10;

}  // namespace

void SealedBody::attach(CURL* easy) {
  offset_ = 0;
  // No body in memory: the read function gives it.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes_.view.size()));
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
  curl_easy_setopt(easy, CURLOPT_READDATA, this);
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kSendPiece);
  // A connection the pool handed over may have closed: libcurl then sends again from the start.
  curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, on_seek);
  curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
}

std::size_t SealedBody::on_read(char* buffer, std::size_t size, std::size_t n, void* self) {
  auto* body = static_cast<SealedBody*>(self);
  std::size_t want = std::min<std::uint64_t>(size * n, body->bytes_.view.size() - body->offset_);
  if (want == 0) return 0;
  ssize_t got;
  do {
    got = ::pread(body->bytes_.file, buffer, want, static_cast<off_t>(body->offset_));
  } while (got < 0 && errno == EINTR);
  // A sealed file cannot shrink: a failed read is the kernel's own trouble.
  if (got <= 0) return CURL_READFUNC_ABORT;
  body->offset_ += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

int SealedBody::on_seek(void* self, curl_off_t offset, int origin) {
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > static_cast<SealedBody*>(self)->bytes_.view.size())
    return CURL_SEEKFUNC_CANTSEEK;
  static_cast<SealedBody*>(self)->offset_ = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

}  // namespace penlume::net
