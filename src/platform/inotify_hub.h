#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace penlume {

// Receives the notifications of the watches it added, on the hub's reader thread.
class InotifyListener {
 public:
  virtual ~InotifyListener() = default;
  // `name` is empty for an event on the watched item itself.
  virtual void on_inotify(int wd, std::uint32_t mask, std::string_view name) = 0;
  // The kernel's queue overflowed: notifications were lost, for every listener.
  virtual void on_overflow() = 0;
};

// One inotify descriptor and one reader thread for all watches of the process, started on
// first use. The kernel gives one descriptor per watched inode, so two listeners watching the
// same item share it; it is removed when the last of them lets go.
class InotifyHub {
 public:
  static InotifyHub& instance();
  // Answers the watch descriptor, or -errno. The mask is added to any mask already on the item.
  int add(const std::string& path, std::uint32_t mask, const std::shared_ptr<InotifyListener>& l);
  void remove(int wd, const InotifyListener* l);

 private:
  InotifyHub();
  void read_loop();
  void deliver(int wd, std::uint32_t mask, std::string_view name);

  int fd_;
  std::mutex mutex_;
  std::map<int, std::vector<std::weak_ptr<InotifyListener>>> listeners_;
  std::vector<std::shared_ptr<InotifyListener>> targets_;  // the reader thread's, reused per event
};

}  // namespace penlume
