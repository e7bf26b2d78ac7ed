#include "platform/doc_watch.h"

#include <sys/inotify.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/inotify_hub.h"

namespace penlume {
namespace {

// The folder watcher's own set: a folder watched by both keeps one mask, and neither widens it.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// After these, the name may be another file: a link may point somewhere else now.
constexpr std::uint32_t kReplaced = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

struct Place {
  std::string folder;
  std::string name;
  bool operator==(const Place&) const = default;
};

Place place_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Where the path's name lives, and where the file it reaches through links lives.
std::vector<Place> places_of(const std::string& path) {
  std::vector<Place> out{place_of(path)};
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    Place target = place_of(real);
    std::free(real);
    if (!(target == out.front())) out.push_back(std::move(target));
  }
  return out;
}

struct Spot {
  Place place;
  int wd = -1;  // below 0: its folder is not watched
};

}  // namespace

struct DocWatch::State : InotifyListener, std::enable_shared_from_this<DocWatch::State> {
  explicit State(Handler h) : handler(std::move(h)) {}

  const Handler handler;
  std::mutex mutex;
  bool stopped = false;
  std::map<std::string, std::vector<Spot>> spots_of;
  // wd -> name -> path -> how many of the path's spots lead there (a link and its target may).
  std::unordered_map<int, std::map<std::string, std::map<std::string, int>, std::less<>>> paths_at;

  void link(Spot& s, const std::string& path) {
    s.wd = InotifyHub::instance().add(s.place.folder, kEvents | IN_ONLYDIR, shared_from_this());
    if (s.wd >= 0) ++paths_at[s.wd][s.place.name][path];
  }

  void unlink(const Spot& s, const std::string& path) {
    auto at = paths_at.find(s.wd);
    if (at == paths_at.end()) return;
    auto named = at->second.find(s.place.name);
    if (named == at->second.end()) return;
    auto counted = named->second.find(path);
    if (counted == named->second.end()) return;
    if (--counted->second == 0) named->second.erase(counted);
    if (named->second.empty()) at->second.erase(named);
    if (!at->second.empty()) return;
    paths_at.erase(at);
    InotifyHub::instance().remove(s.wd, this);
  }

  // The new watches are added before the old ones go, so a folder kept is never let go between.
  void arm(const std::string& path, std::vector<Place> places) {
    std::vector<Spot> fresh;
    for (auto& p : places) {
      Spot s{std::move(p)};
      link(s, path);
      fresh.push_back(std::move(s));
    }
    std::vector<Spot> old = std::exchange(spots_of[path], std::move(fresh));
    for (const auto& s : old) unlink(s, path);
  }

  void renew(const std::string& path) {
    std::vector<Place> places = places_of(path);
    auto it = spots_of.find(path);
    if (it != spots_of.end() && it->second.size() == places.size()) {
      bool same = true;
      for (std::size_t i = 0; i < places.size(); ++i)
        same = same && it->second[i].wd >= 0 && it->second[i].place == places[i];
      if (same) return;
    }
    arm(path, std::move(places));
  }

  void unwatch(const std::string& path) {
    auto it = spots_of.find(path);
    if (it == spots_of.end()) return;
    for (const auto& s : it->second) unlink(s, path);
    spots_of.erase(it);
  }

  // The folder's watch has ended: its paths are checked and watched again where they are now.
  std::vector<std::string> lose(int wd, bool release) {
    std::vector<std::string> paths;
    auto at = paths_at.find(wd);
    if (at == paths_at.end()) return paths;
    for (const auto& [_, counted] : at->second)
      for (const auto& entry : counted) paths.push_back(entry.first);
    paths_at.erase(at);
    if (release) InotifyHub::instance().remove(wd, this);
    for (const auto& path : paths) {
      for (auto& s : spots_of[path])
        if (s.wd == wd) s.wd = -1;
      renew(path);
    }
    return paths;
  }

  void on_inotify(int wd, std::uint32_t mask, std::string_view name) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped) return;
    std::vector<std::string> changed;
    if (name.empty()) {
      // A moved folder keeps its watch, which no longer leads to the paths.
      if (mask & (IN_IGNORED | IN_MOVE_SELF)) changed = lose(wd, mask & IN_MOVE_SELF);
    } else if (mask & kEvents) {
      auto at = paths_at.find(wd);
      if (at == paths_at.end()) return;
      auto named = at->second.find(name);
      if (named == at->second.end()) return;
      for (const auto& [path, _] : named->second) changed.push_back(path);
      if (mask & kReplaced)
        for (const auto& path : changed) renew(path);
    }
    if (!changed.empty()) handler(changed);
  }

  void on_overflow() override {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped) return;
    std::vector<std::string> all;
    for (const auto& [path, _] : spots_of) all.push_back(path);
    // The lost notifications may have ended watches: every path is watched afresh.
    for (const auto& path : all) arm(path, places_of(path));
    if (!all.empty()) handler(all);
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    for (const auto& [wd, _] : paths_at) InotifyHub::instance().remove(wd, this);
    paths_at.clear();
    spots_of.clear();
  }
};

DocWatch::DocWatch(Handler on_change) : state_(std::make_shared<State>(std::move(on_change))) {}

DocWatch::~DocWatch() { state_->stop(); }

void DocWatch::watch(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->renew(path);
}

void DocWatch::unwatch(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->unwatch(path);
}

}  // namespace penlume
