#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace penlume {

// Watches a folder and each sub-folder below it that `descend` accepts, one inotify watch per
// folder, and reports every change with its path relative to the root ("" for the root itself,
// and after lost notifications). A folder that appears is watched first and listed after, so
// nothing made inside it in between goes unseen.
class TreeWatch {
 public:
  using Descend = std::function<bool(std::string_view name)>;
  using Handler = std::function<void(const std::string& relative)>;

  // Null, with `error` set to the errno, when the root itself cannot be watched. Sub-folders
  // beyond the user's watch limit stay unwatched; the rest of the tree is still watched.
  static std::unique_ptr<TreeWatch> start(const std::string& root, Descend descend, Handler on_change,
                                          int& error);
  // Once it returns, the handler is never called again.
  ~TreeWatch();
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

 private:
  struct State;
  explicit TreeWatch(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace penlume
