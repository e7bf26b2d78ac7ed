/*
 * Connects local files to libcurl transfers. FileBody streams an upload from a file with pread at
 * its own offset, hashing each piece, and starts over from zero when libcurl rewinds to resend.
 * DigestAnswer only hashes and counts a reply body. FileAnswer writes the body through an
 * AtomicWriter and commits it in finish only when the path still holds what was expected. Read and
 * write errors are kept in fields for the caller to inspect after the transfer, because the
 * callbacks can only return abort codes to libcurl.
 */
#include "net/file_sides.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace penlume::net {
namespace {

// 512 << 10 is 524288 bytes offered to each read callback.
constexpr long kUploadPiece = 512L << 10;

}  // namespace

void FileBody::attach(CURL* easy, const std::string& method) {
  // Resets offset, hash and error flags, so a second attempt on this body starts again from its
  // first byte.
  restart();
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file_.size()));
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
  curl_easy_setopt(easy, CURLOPT_READDATA, this);
  // Fewer, larger reads: a 50 MB file in 100 pieces rather than 800.
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadPiece);
  // A connection the pool handed over may have closed: libcurl then sends again from the start.
  curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, on_seek);
  curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
  // libcurl calls an upload PUT; any other method is named.
  if (method != "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
}

void FileBody::restart() {
  offset_ = 0;
  hash_.restart();
  read_error_ = 0;
  cut_short_ = false;
}

json FileBody::sent() { return {{"sha256", hash_.hex()}, {"size", offset_}}; }

std::size_t FileBody::on_read(char* buffer, std::size_t size, std::size_t n, void* self) {
  auto* body = static_cast<FileBody*>(self);
  std::uint64_t left = body->file_.size() - body->offset_;
  // Takes the smaller of libcurl's buffer and what remains of the size seen at open; at the end
  // want is 0, and returning 0 tells libcurl the body is complete.
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size * n, left));
  if (want == 0) return 0;
  ssize_t got;
  do {
    got = ::pread(body->file_.fd(), buffer, want, static_cast<off_t>(body->offset_));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    body->read_error_ = errno;
    return CURL_READFUNC_ABORT;
  }
  // pread hit end of file before the recorded size: the file shrank, so the send is aborted
  // instead of going out short.
  if (got == 0) {
    body->cut_short_ = true;
    return CURL_READFUNC_ABORT;
  }
  body->hash_.update(std::string_view(buffer, static_cast<std::size_t>(got)));
  body->offset_ += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

int FileBody::on_seek(void* self, curl_off_t offset, int origin) {
  // Only a rewind to byte 0 is accepted, because the hash and offset can only restart from the
  // beginning.
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  static_cast<FileBody*>(self)->restart();
  return CURL_SEEKFUNC_OK;
}

bool DigestAnswer::write(std::string_view piece) {
  hash_.update(piece);
  size_ += piece.size();
  return true;
}

json DigestAnswer::finish() { return {{"sha256", hash_.hex()}, {"size", size_}}; }

bool FileAnswer::begin() {
  try {
    at_.emplace(folder_for_writing(path_, root_));
    writer_ = std::make_unique<AtomicWriter>(at_->dir(), at_->name());
    return true;
  } catch (const std::system_error& e) {
    write_error_ = e.code().value();
    return false;
  }
}

bool FileAnswer::write(std::string_view piece) {
  try {
    writer_->write(piece);
  } catch (const std::system_error& e) {
    write_error_ = e.code().value();
    return false;
  }
  hash_.update(piece);
  size_ += piece.size();
  return true;
}

json FileAnswer::finish() {
  struct stat st {};
  // Looks at the final path without following a symlink; ENOENT just means nothing is there, and
  // any other error is thrown.
  const bool there = ::fstatat(at_->dir(), at_->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) throw std::system_error(errno, std::generic_category());
  if (there && !S_ISREG(st.st_mode)) return {{"refused", "taken"}};
  // With checked set, absent requires the path to be empty, and otherwise size and millisecond
  // mtime must both match.
  if (expected_.checked) {
    const bool same = expected_.absent ? !there
                                       : there && static_cast<std::uint64_t>(st.st_size) == expected_.size &&
                                             stat_mtime_ms(st) == expected_.mtime;
    if (!same) return {{"refused", "changed"}};
  }
  // Commit happens only after every check, so a refusal leaves the path as it was.
  writer_->commit();
  writer_.reset();
  // Stats again after the commit, so the reported mtime and size describe the file now in place.
  if (::fstatat(at_->dir(), at_->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::system_error(errno, std::generic_category());
  }
  return {{"mtime", stat_mtime_ms(st)}, {"sha256", hash_.hex()}, {"size", static_cast<std::uint64_t>(st.st_size)}};
}

}  // namespace penlume::net
