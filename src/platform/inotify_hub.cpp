#include "platform/inotify_hub.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace penlume {
namespace {

void add_live(const std::vector<std::weak_ptr<InotifyListener>>& ws, std::vector<std::shared_ptr<InotifyListener>>& out) {
  for (const auto& w : ws)
    if (auto l = w.lock()) out.push_back(std::move(l));
}

}  // namespace

InotifyHub& InotifyHub::instance() {
  // Never destroyed: the reader thread runs until the process ends.
  static InotifyHub* hub = new InotifyHub();
  return *hub;
}

InotifyHub::InotifyHub() : fd_(::inotify_init1(IN_CLOEXEC)) {
  if (fd_ < 0) return;  // every add then fails, as a watcher that cannot be created
  std::thread([this] { read_loop(); }).detach();
}

int InotifyHub::add(const std::string& path, std::uint32_t mask, const std::shared_ptr<InotifyListener>& l) {
  if (fd_ < 0) return -EMFILE;
  std::lock_guard<std::mutex> lock(mutex_);
  int wd = ::inotify_add_watch(fd_, path.c_str(), mask | IN_MASK_ADD);
  if (wd < 0) return -errno;
  auto& ls = listeners_[wd];
  for (const auto& w : ls)
    if (w.lock() == l) return wd;
  ls.push_back(l);
  return wd;
}

void InotifyHub::remove(int wd, const InotifyListener* l) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = listeners_.find(wd);
  if (it == listeners_.end()) return;
  auto& ls = it->second;
  std::erase_if(ls, [&](const std::weak_ptr<InotifyListener>& w) {
    auto s = w.lock();
    return !s || s.get() == l;
  });
  if (!ls.empty()) return;
  ::inotify_rm_watch(fd_, wd);
  listeners_.erase(it);
}

void InotifyHub::deliver(int wd, std::uint32_t mask, std::string_view name) {
  std::vector<std::shared_ptr<InotifyListener>>& targets = targets_;
  targets.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mask & IN_Q_OVERFLOW) {
      for (const auto& [_, ls] : listeners_) add_live(ls, targets);
    } else if (auto it = listeners_.find(wd); it != listeners_.end()) {
      add_live(it->second, targets);
      // The kernel has dropped this watch; a later add of the same item gets a new descriptor.
      if (mask & IN_IGNORED) listeners_.erase(it);
    }
  }
  // Called without the lock: listeners add and remove watches from their handlers.
  for (const auto& l : targets) {
    if (mask & IN_Q_OVERFLOW) l->on_overflow();
    else l->on_inotify(wd, mask, name);
  }
  targets.clear();  // a listener dropped meanwhile is released here, not kept until the next event
}

void InotifyHub::read_loop() {
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "inotify read failed: %s\n", std::strerror(errno));
      std::abort();
    }
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      deliver(ev->wd, ev->mask, ev->len ? std::string_view(ev->name) : std::string_view());
      p += sizeof(inotify_event) + ev->len;
    }
  }
}

}  // namespace penlume
