#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "shell/single_instance_message.h"

namespace penlume::shell {

// One running instance per user: the first launch holds a lock and listens on a Unix socket
// (mode 0600) in $XDG_RUNTIME_DIR, else the data folder; later launches hand over their
// command line and working folder there and end.
class SingleInstance {
 public:
  enum class Role { Primary, HandedOver, Alone };

  // Claims the instance or hands `self` to the running one. Alone when the folder is not
  // private to the user or nothing answers: the launch then runs without the hand-over.
  static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& dir, const SecondLaunch& self,
                                               Role& role);
  // $XDG_RUNTIME_DIR when set and absolute, else `fallback`.
  static std::filesystem::path folder(const std::filesystem::path& fallback);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts accepting; clients are served at once (a bounded number together), each given
  // a deadline for its whole message, so a slow one never delays another. Each well-formed
  // message from the same user reaches `on_launch` on a listening thread, one at a time.
  void listen(std::function<void(SecondLaunch)> on_launch);

 private:
  SingleInstance(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  int lock_fd_;
  int listen_fd_;
};

}  // namespace penlume::shell
