#include "shell/web_process/mapped_answer.h"

#include <JavaScriptCore/JSBase.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/sealed_bytes.h"
#include "shell/web_process/unwritten_pages.h"

namespace penlume::shell {
namespace {

constexpr std::size_t kLargeAnswer = 4u << 20;

// JavaScriptCore ends the web process when given outside memory that lies beyond the range
// it keeps for buffers, so the file is mapped over the whole pages of a buffer the engine made
// itself (the room), which is held until the page's buffer is gone. So is a descriptor of the
// file, so that the buffer can go back to the program as the file, uncopied.
struct Mapping {
  JSCValue* room;
  void* at;
  std::size_t length, size;
  int fd;
};

// The buffers showing a file, by where they begin. The engine may let a buffer go from another
// thread than the page's.
std::mutex live_lock;
std::map<const void*, Mapping*> live;

// Fresh zero pages in the file's place: the room goes back to the engine's allocator as
// anonymous memory, which is all it knows how to reuse.
bool unmap_file(void* at, std::size_t length) {
  return ::mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
}

gboolean let_go(gpointer data) {
  auto* mapping = static_cast<Mapping*>(data);
  g_object_unref(mapping->room);
  delete mapping;
  return G_SOURCE_REMOVE;
}

// Called when the engine collects the page's buffer, which may be in the middle of its
// collection: the room is let go from the main loop.
void on_buffer_gone(gpointer data) {
  auto* mapping = static_cast<Mapping*>(data);
  {
    std::lock_guard<std::mutex> hold(live_lock);
    live.erase(mapping->at);
  }
  ::close(mapping->fd);
  if (!unmap_file(mapping->at, mapping->length)) {
    // The room is kept rather than handed back with a hole or the file in it.
    std::fprintf(stderr, "penlume: a mapped answer's memory could not be given back\n");
    delete mapping;
    return;
  }
  g_idle_add(let_go, mapping);
}

}  // namespace

JSCValue* mapped_answer(JSCContext* ctx, int fd, std::size_t size) {
  if (size == 0) return nullptr;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t length = (size + page - 1) & ~(page - 1);
  JSCValue* make = jsc_context_get_value(ctx, "ArrayBuffer");
  JSCValue* room =
      jsc_value_constructor_call(make, G_TYPE_DOUBLE, static_cast<double>(length + page), G_TYPE_NONE);
  g_object_unref(make);
  gsize got = 0;
  void* data = room && jsc_value_is_array_buffer(room) ? jsc_value_array_buffer_get_data(room, &got) : nullptr;
  if (!data || got != length + page) {
    if (room) g_object_unref(room);
    return nullptr;
  }
  auto* at = reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1));
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    g_object_unref(room);
    return nullptr;
  }
  if (::mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
    ::close(own);
    // A failed fixed mapping may have left a hole in the room.
    if (unmap_file(at, length)) g_object_unref(room);
    return nullptr;
  }
  // The page tables filled in one call, read-only: a page is copied only when the page writes to it.
  ::madvise(at, length, MADV_POPULATE_READ);
  auto* mapping = new Mapping{room, at, length, size, own};
  {
    std::lock_guard<std::mutex> hold(live_lock);
    live[at] = mapping;
  }
  // On failure the engine may or may not have called back already: the room is kept.
  return jsc_value_new_array_buffer(ctx, at, size, on_buffer_gone, mapping);
}

int unwritten_answer_file(const void* data, std::size_t size) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> hold(live_lock);
    auto it = live.find(data);
    if (it == live.end() || it->second->size != size) return -1;
    fd = ::fcntl(it->second->fd, F_DUPFD_CLOEXEC, 0);
  }
  // The caller holds the buffer, so its pages stay where they are while they are looked at.
  if (fd >= 0 && sealed_size(fd) == size && pages_unwritten(data, size)) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

void ask_for_collection(WebKitWebPage* page, std::size_t answered) {
  if (answered < kLargeAnswer) return;
  // The frame's global context is the only handle the hint takes.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef global = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (global) JSGarbageCollect(global);
}

}  // namespace penlume::shell
