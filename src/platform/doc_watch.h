#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace penlume {

// Watches single files through their folders, one inotify watch per folder however many of its
// files are watched, filtered by name: a program that renames a new file over the old one
// would end a watch on the file itself. A file reached through a symbolic link is watched where
// the link lives and where its target lives. The handler gets the watched paths, as they were
// given, that may have changed: after a notification for the name, after lost notifications,
// or when the folder itself went away.
class DocWatch {
 public:
  using Handler = std::function<void(const std::vector<std::string>& paths)>;

  explicit DocWatch(Handler on_change);
  // Once it returns, the handler is never called again.
  ~DocWatch();
  DocWatch(const DocWatch&) = delete;
  DocWatch& operator=(const DocWatch&) = delete;

  // Watches the path, or renews a watched path's watches (its link may point elsewhere now, its
  // folder may have come back). A folder that cannot be watched leaves the path without events.
  void watch(const std::string& path);
  void unwatch(const std::string& path);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace penlume
