/*
 * Keeps one inotify watch per folder of a tree through the shared InotifyHub, mapping watch
 * descriptors to root-relative paths in both directions. start arms the root and walks down
 * through the folders that `descend` accepts. Events then reach on_inotify, which arms new
 * folders, drops subtrees that moved away and passes the changed path to the handler. Map changes
 * and handler calls happen under State's mutex; stop, run by the destructor, sets `stopped` and
 * removes every watch. State lives in a shared_ptr because arm_tree hands shared_from_this to the
 * hub.
 */
#include "platform/tree_watch.h"

#include <sys/inotify.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/dir_entries.h"
#include "platform/inotify_hub.h"

namespace penlume {
namespace {

// Every change but reads, opens and closes.
constexpr std::uint32_t kTreeEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// join("", "a") gives "a"; join("a/b", "c") gives "a/b/c".
std::string join(const std::string& rel, std::string_view name) {
  if (rel.empty()) return std::string(name);
  std::string out;
  out.reserve(rel.size() + 1 + name.size());
  out.append(rel).append("/").append(name);
  return out;
}

}  // namespace

struct TreeWatch::State : InotifyListener, std::enable_shared_from_this<TreeWatch::State> {
  State(std::string r, Descend d, Handler h)
      : root(std::move(r)), descend(std::move(d)), handler(std::move(h)) {}

  const std::string root;
  const Descend descend;
  const Handler handler;
  std::mutex mutex;
  bool stopped = false;
  std::unordered_map<int, std::string> rel_of_wd;
  std::unordered_map<std::string, int> wd_of_rel;

  std::string full(const std::string& rel) const {
    if (rel.empty()) return root;
    // Root "/w/" or "/w" with "x" both give "/w/x"; an empty rel gives the root itself.
    return !root.empty() && root.back() == '/' ? root + rel : root + "/" + rel;
  }

  // Answers 0 or the errno of the root's own watch.
  int arm_tree(const std::string& top) {
    // A stack of relative paths still to arm, walked depth-first.
    std::vector<std::string> pending{top};
    int top_error = 0;
    while (!pending.empty()) {
      std::string rel = std::move(pending.back());
      pending.pop_back();
      // IN_ONLYDIR refuses anything that is not a folder; the root may be a link and is followed,
      // while every folder below it is not.
      std::uint32_t mask = kTreeEvents | IN_ONLYDIR | (rel.empty() ? 0 : IN_DONT_FOLLOW);
      std::string path = full(rel);
      int wd = InotifyHub::instance().add(path, mask, shared_from_this());
      if (wd < 0) {
        // Only the top's failure is answered, turned into a positive errno; failures below it are
        // skipped.
        if (rel == top) top_error = -wd;
        // The user's watch limit: what is armed stays armed, nothing more can be.
        if (wd == -ENOSPC) break;
        continue;
      }
      remember(wd, rel);
      int fd = open_dir(path.c_str(), rel.empty());  // below the root, never through a link
      // A folder that cannot be opened stays watched, but nothing below it is armed.
      if (fd < 0) continue;
      list_dir(fd, [&](const DirEntry& e) {
        if (e.kind == EntryKind::Dir && descend(e.name)) pending.push_back(join(rel, e.name));
      });
    }
    return top_error;
  }

  void remember(int wd, const std::string& rel) {
    // When a watch descriptor already held comes back for another relative path, its old reverse
    // entry goes, so the two maps stay one-to-one.
    if (auto old = rel_of_wd.find(wd); old != rel_of_wd.end()) wd_of_rel.erase(old->second);
    rel_of_wd[wd] = rel;
    wd_of_rel[rel] = wd;
  }

  // A folder moved away keeps its watch in the kernel; below it nothing belongs to us any more.
  void drop_subtree(const std::string& rel) {
    // The slash makes dropping "a" take "a/b" but spare "ab".
    std::string below = rel + "/";
    std::vector<int> gone;
    for (const auto& [r, wd] : wd_of_rel)
      if (r == rel || r.compare(0, below.size(), below) == 0) gone.push_back(wd);
    // Descriptors are collected first because erasing from wd_of_rel while looping over it would
    // break the loop.
    for (int wd : gone) {
      InotifyHub::instance().remove(wd, this);
      wd_of_rel.erase(rel_of_wd[wd]);
      rel_of_wd.erase(wd);
    }
  }

  void on_inotify(int wd, std::uint32_t mask, std::string_view name) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped) return;
    auto it = rel_of_wd.find(wd);
    if (it == rel_of_wd.end()) return;
    // The kernel removed this watch, so only the maps are cleared and the handler hears nothing.
    if (mask & IN_IGNORED) {
      wd_of_rel.erase(it->second);
      rel_of_wd.erase(it);
      return;
    }
    if (!(mask & kTreeEvents)) return;  // asked for by another listener of the same folder
    // An empty name means the event concerns the watched folder itself, which is reported by its
    // own relative path.
    std::string changed = name.empty() ? it->second : join(it->second, name);
    if ((mask & IN_ISDIR) && !name.empty()) {
      // The errno from arm_tree is not used here: a new folder that cannot be watched is only left
      // unwatched.
      if ((mask & (IN_CREATE | IN_MOVED_TO)) && descend(name)) arm_tree(changed);
      if (mask & IN_MOVED_FROM) drop_subtree(changed);
    }
    handler(changed);
  }

  void on_overflow() override {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped) return;
    arm_tree("");  // folders made while notifications were lost get their watches now
    // An empty path tells the handler that changes may have been lost anywhere in the tree.
    handler("");
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    for (const auto& [wd, _] : rel_of_wd) InotifyHub::instance().remove(wd, this);
    rel_of_wd.clear();
    wd_of_rel.clear();
  }
};

std::unique_ptr<TreeWatch> TreeWatch::start(const std::string& root, Descend descend, Handler on_change,
                                            int& error) {
  auto state = std::make_shared<State>(root, std::move(descend), std::move(on_change));
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // on_inotify takes the same mutex, so it waits until the whole tree is armed.
    error = state->arm_tree("");
  }
  if (error) {
    // Removes any watch already registered for this listener before the state is dropped.
    state->stop();
    return nullptr;
  }
  return std::unique_ptr<TreeWatch>(new TreeWatch(std::move(state)));
}

// State may outlive this object through other shared owners, but once `stopped` is set its
// callbacks return at once.
TreeWatch::~TreeWatch() { state_->stop(); }

}  // namespace penlume
