/*
 * Streams one regular file into a libcurl MIME part without loading it whole. The constructor
 * opens and checks the file and records its size. attach hands that size and the read and seek
 * callbacks to the part, and libcurl then pulls bytes from offset at_. The object must outlive the
 * transfer, because the callbacks receive its address.
 */
#include "net/image_part.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/os_error.h"
#include "main/paths.h"

namespace penlume::net {

ImagePart::ImagePart(const std::filesystem::path& file) {
  if (has_nul(file.native())) throw_os_error(EINVAL);
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the check below then refuses it.
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) throw_os_error(errno);
  struct stat st {};
  // One errno decides the outcome: fstat's own error, EISDIR for a directory, or EINVAL for a
  // FIFO, device or socket; zero means a regular file.
  int code = ::fstat(fd_, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
  if (code) {
    ::close(fd_);
    throw_os_error(code);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

ImagePart::~ImagePart() { ::close(fd_); }

void ImagePart::attach(curl_mimepart* part) {
  curl_mime_data_cb(part, static_cast<curl_off_t>(size_), &ImagePart::read, &ImagePart::seek, nullptr, this);
}

std::size_t ImagePart::read(char* buffer, std::size_t size, std::size_t items, void* self) {
  auto& p = *static_cast<ImagePart*>(self);
  for (;;) {
    // pread at at_ leaves the descriptor's own offset unused, so seek only has to move at_.
    ssize_t n = ::pread(p.fd_, buffer, size * items, static_cast<off_t>(p.at_));
    if (n >= 0) {
      p.at_ += static_cast<std::uint64_t>(n);
      // A file cut short meanwhile must not leave the announced length unfilled.
      return n == 0 && p.at_ < p.size_ ? CURL_READFUNC_ABORT : static_cast<std::size_t>(n);
    }
    if (errno != EINTR) return CURL_READFUNC_ABORT;
  }
}

int ImagePart::seek(void* self, curl_off_t offset, int origin) {
  auto& p = *static_cast<ImagePart*>(self);
  // Only absolute, non-negative seeks are honoured; any other request tells libcurl it cannot
  // seek.
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  p.at_ = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

}  // namespace penlume::net
