/*
 * Implements a GInputStream whose body is either held in memory or read from a file descriptor in
 * 1 MiB blocks. Each stream owns a heap Body, created at instance init and deleted at finalize. A
 * read copies at most kSchemeReadLimit bytes from the held buffer. The buffer is refilled from the
 * file only after it has been drained. A blocking read refills inline. An async read refills on a
 * GTask worker thread, or answers at once when bytes are already held. Close and finalize both
 * close the descriptor.
 */
#include "shell/body_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace penlume::shell {
namespace {

// 1 MiB per refill.
constexpr std::uint64_t kFileBlock = 1u << 20;

// What a stream serves: the bytes in `held` from `pos`, then (for a file) the next blocks.
struct Body {
  std::string held;
  std::size_t pos = 0;
  int fd = -1;
  std::uint64_t next_offset = 0;
  std::uint64_t file_left = 0;

  // A refill is due only once every held byte has been served and file bytes remain. A memory body
  // keeps fd at -1, so it never refills.
  bool needs_block() const { return pos == held.size() && fd >= 0 && file_left > 0; }

  gssize copy_out(void* out, gsize count) {
    // Example: a 8192-byte request with 1 MiB held returns 3840 bytes. Once pos reaches
    // held.size(), this returns 0, which the stream reports as end of data.
    std::size_t n = std::min({static_cast<std::size_t>(count), kSchemeReadLimit, held.size() - pos});
    std::memcpy(out, held.data() + pos, n);
    pos += n;
    return static_cast<gssize>(n);
  }

  // Blocking: runs on a worker thread, or for a caller that asked for a blocking read.
  bool read_block(GError** error) {
    // The last block is shorter: with 300 KiB left, the buffer is 300 KiB.
    held.resize(static_cast<std::size_t>(std::min(file_left, kFileBlock)));
    std::size_t got = 0;
    while (got < held.size()) {
      // pread uses absolute offsets and does not move the descriptor's position. A short read
      // loops until the block is full or the file ends.
      ssize_t n = ::pread(fd, held.data() + got, held.size() - got, static_cast<off_t>(next_offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int code = errno;
        g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "%s", g_strerror(code));
        return false;
      }
      // A zero return means the file ends before the expected length.
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file cut short while it is served ends the body where the file now ends.
    file_left = got < held.size() ? 0 : file_left - got;
    next_offset += got;
    held.resize(got);
    // The refilled buffer is served from its start.
    pos = 0;
    return true;
  }

  void close_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct BodyStream {
  GInputStream parent;
  Body* body;
};
struct BodyStreamClass {
  GInputStreamClass parent;
};

// Generates body_stream_get_type and body_stream_parent_class, which finalize chains to.
G_DEFINE_TYPE(BodyStream, body_stream, G_TYPE_INPUT_STREAM)

Body& body_of(gpointer stream) { return *reinterpret_cast<BodyStream*>(stream)->body; }

// On a failed refill the error is set and -1 is returned, as GInputStream expects.
gssize body_read(GInputStream* stream, void* out, gsize count, GCancellable*, GError** error) {
  Body& b = body_of(stream);
  if (b.needs_block() && !b.read_block(error)) return -1;
  return b.copy_out(out, count);
}

// Carries the caller's buffer and count to the worker thread, which copies into them after the
// refill.
struct PendingRead {
  void* out;
  gsize count;
};

void read_block_then_copy(GTask* task, gpointer stream, gpointer data, GCancellable* cancellable) {
  GError* error = nullptr;
  // Cancellation is checked before touching the disk. Either failure hands its GError to the task.
  if (g_cancellable_set_error_if_cancelled(cancellable, &error) || !body_of(stream).read_block(&error)) {
    g_task_return_error(task, error);
    return;
  }
  auto* read = static_cast<PendingRead*>(data);
  g_task_return_int(task, body_of(stream).copy_out(read->out, read->count));
}

// Bytes already held are answered without a thread: a worker round trip per read would cost
// more than the copy.
void body_read_async(GInputStream* stream, void* out, gsize count, int priority, GCancellable* cancellable,
                     GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  Body& b = body_of(stream);
  if (b.needs_block()) {
    // The task frees the PendingRead along with itself.
    g_task_set_task_data(task, new PendingRead{out, count}, [](gpointer p) { delete static_cast<PendingRead*>(p); });
    g_task_run_in_thread(task, read_block_then_copy);
  } else {
    g_task_return_int(task, b.copy_out(out, count));
  }
  // Only this function's reference is dropped; the running task keeps the task alive until it
  // completes.
  g_object_unref(task);
}

gssize body_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean body_close(GInputStream* stream, GCancellable*, GError**) {
  body_of(stream).close_file();
  return TRUE;
}

void body_finalize(GObject* object) {
  // The descriptor is also closed here when the stream was never closed. close_file resets fd to
  // -1, so a second call does nothing.
  body_of(object).close_file();
  delete reinterpret_cast<BodyStream*>(object)->body;
  G_OBJECT_CLASS(body_stream_parent_class)->finalize(object);
}

void body_stream_class_init(BodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = body_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = body_read;
  input->read_async = body_read_async;
  input->read_finish = body_read_finish;
  input->close_fn = body_close;
}

void body_stream_init(BodyStream* self) { self->body = new Body; }

}  // namespace

// fd stays -1, so every read is a plain copy from the string.
GInputStream* memory_body_stream(std::string body) {
  auto* stream = static_cast<BodyStream*>(g_object_new(body_stream_get_type(), nullptr));
  stream->body->held = std::move(body);
  return G_INPUT_STREAM(stream);
}

// The stream now owns `fd` and closes it on close or finalize; the caller must not close it.
GInputStream* file_body_stream(int fd, std::uint64_t offset, std::uint64_t length) {
  auto* stream = static_cast<BodyStream*>(g_object_new(body_stream_get_type(), nullptr));
  stream->body->fd = fd;
  stream->body->next_offset = offset;
  stream->body->file_left = length;
  return G_INPUT_STREAM(stream);
}

}  // namespace penlume::shell
