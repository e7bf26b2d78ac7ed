#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>

#include "platform/tree_watch.h"
#include "support/temp_home.h"
#include "workspace/folder_watch.h"
#include "workspace_app.h"

namespace penlume {
namespace {
using testing::numbered;

namespace fs = std::filesystem;
using testing::Clock;
using testing::WorkspaceApp;

const json kRefresh = json::array({"refresh-folder"});

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& t : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// All watches share one reader thread that takes notifications in the kernel's order: once a
// change in a folder watched beside the app's has reached it, every earlier change has been
// handled too, so a test can tell that a change raised nothing.
class Barrier {
 public:
  explicit Barrier(const testing::TempHome& home) : folder_(home.path("barrier")) {
    fs::create_directories(folder_);
    int error = 0;
    watch_ = TreeWatch::start(
        folder_.string(), [](std::string_view) { return true; },
        [this](const std::string& relative) {
          std::lock_guard<std::mutex> l(m_);
          seen_.insert(relative);
          cv_.notify_all();
        },
        error);
  }
  bool pass() {
    std::string name = numbered("b", ++n_);
    std::ofstream(folder_ / name) << "x";
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, testing::kPatience, [&] { return seen_.count(name) > 0; });
  }

 private:
  fs::path folder_;
  std::mutex m_;
  std::condition_variable cv_;
  std::set<std::string> seen_;
  int n_ = 0;
  std::unique_ptr<TreeWatch> watch_;  // last: it stops before what its handler uses goes
};

// Timers of one app run in the order they fall due: once one set after the last notification
// has run, the refresh that notification scheduled has been sent, or never will be.
void flush_timers(WorkspaceApp& app) {
  std::promise<void> ran;
  app.state.watch_timers.schedule("flush", std::chrono::milliseconds(600), [&] { ran.set_value(); });
  ran.get_future().wait();
}

TEST(FolderWatch, SavesInABurstRefreshOnceAfterTheLast) {
  testing::TempHome home;
  Barrier barrier(home);
  home.write("notes/a.md", "0");
  // Four saves 300 ms apart; a machine too busy to keep the gaps under 550 ms gets another try.
  // A refresh per save would be four events, and one before the last save fails below.
  for (int attempt = 0; attempt < 3; ++attempt) {
    WorkspaceApp fresh(home.path("data"));
    fresh.call("read_folder", {{"dir", home.path("notes").string()}});
    Clock::time_point last_save, previous;
    bool steady = true;
    for (int i = 0; i < 4; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      home.write("notes/a.md", std::to_string(i + 1));
      last_save = Clock::now();
      steady = steady && (i == 0 || last_save - previous < std::chrono::milliseconds(550));
      previous = last_save;
    }
    fresh.log.wait_for(1);
    ASSERT_TRUE(barrier.pass());
    flush_timers(fresh);
    auto events = fresh.log.events();
    // A watcher thread held up past the quiet time by a busy machine splits the burst too.
    if (!steady || (events.size() == 2 && attempt < 2)) continue;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "menu");
    EXPECT_EQ(events[0].args, kRefresh);
    EXPECT_GT(events[0].at, last_save);
    return;
  }
  GTEST_SKIP() << "the machine never kept saves under 550 ms apart";
}

TEST(FolderWatch, ChangesInDotFoldersAndOtherFoldersRaiseNothing) {
  testing::TempHome home;
  Barrier barrier(home);
  WorkspaceApp app(home.path("data"));
  home.write("a/.git/HEAD", "x");
  home.write("b/x.md", "x");
  app.call("set_folder", {{"dir", home.path("a").string()}});
  app.call("read_folder", {{"dir", home.path("b").string()}});  // the watcher stays on a

  home.write("a/.git/HEAD", "y");
  home.write("a/.hidden.md", "y");
  fs::create_directories(home.path("a/.cache/new"));
  home.write("a/.cache/new/x.md", "y");
  home.write("b/x.md", "y");
  ASSERT_TRUE(barrier.pass());
  EXPECT_FALSE(app.stamped());

  home.write("a/seen.md", "y");
  EXPECT_EQ(app.log.wait_for(1).size(), 1u);
}

TEST(FolderWatch, FolderMadeWithItsDocumentIsWatchedAtOnce) {
  testing::TempHome home;
  WorkspaceApp app(home.path("data"));
  fs::create_directories(home.path("notes"));
  app.call("set_folder", {{"dir", home.path("notes").string()}});
  fs::create_directories(home.path("notes/a/b"));
  home.write("notes/a/b/x.md", "1");
  ASSERT_EQ(app.log.wait_for(1).size(), 1u);
  // Only a watch on a/b, made before its document could slip by, sees this one.
  home.write("notes/a/b/x.md", "2");
  EXPECT_EQ(app.log.wait_for(2).size(), 2u);
}

TEST(FolderWatch, FoldersMovedInAreWatchedAndFoldersMovedOutAreNot) {
  testing::TempHome home;
  Barrier barrier(home);
  WorkspaceApp app(home.path("data"));
  home.write("notes/away/deep/a.md", "1");
  home.write("outside/coming/deep/b.md", "1");
  app.call("set_folder", {{"dir", home.path("notes").string()}});
  fs::rename(home.path("notes/away"), home.path("outside/away"));
  fs::rename(home.path("outside/coming"), home.path("notes/coming"));
  ASSERT_GE(app.log.wait_for(1).size(), 1u);
  ASSERT_TRUE(barrier.pass());
  std::uint64_t stamp = app.stamp();

  home.write("outside/away/deep/a.md", "2");
  ASSERT_TRUE(barrier.pass());
  EXPECT_EQ(app.stamp(), stamp);
  home.write("notes/coming/deep/b.md", "2");
  ASSERT_TRUE(barrier.pass());
  EXPECT_NE(app.stamp(), stamp);
}

TEST(FolderWatch, FolderBelowADotFolderRefreshes) {
  testing::TempHome home;
  WorkspaceApp app(home.path("data"));
  fs::create_directories(home.path("home/.local/share/notes/sub"));
  app.call("set_folder", {{"dir", home.path("home/.local/share/notes").string()}});
  home.write("home/.local/share/notes/sub/x.md", "1");
  EXPECT_EQ(app.log.wait_for(1).size(), 1u);
}

TEST(FolderWatch, TwentyThousandCreatesRefreshOnceOnBoundedThreads) {
  testing::TempHome home;
  Barrier barrier(home);
  WorkspaceApp app(home.path("data"));
  fs::create_directories(home.path("proj"));
  const std::size_t baseline = thread_count();
  app.call("set_folder", {{"dir", home.path("proj").string()}});
  std::size_t most = 0;
  Clock::time_point previous = Clock::now();
  auto longest_gap = Clock::duration::zero();
  // Like a package install: folders appear and fill at once.
  for (int d = 0; d < 200; ++d) {
    fs::path dir = home.path("proj/node_modules/pkg" + std::to_string(d) + "/lib");
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f) std::ofstream(dir / (numbered("f", f) + ".js")) << "x";
    most = std::max(most, thread_count());
    longest_gap = std::max(longest_gap, Clock::now() - previous);
    previous = Clock::now();
  }
  ASSERT_GE(app.log.wait_for(1).size(), 1u);
  ASSERT_TRUE(barrier.pass());  // every notification of the burst has been handled
  flush_timers(app);
  EXPECT_LE(most, baseline + 2);
  // A machine that stalled the burst for longer than the settling time saw a refresh then.
  if (longest_gap < std::chrono::milliseconds(500)) {
    EXPECT_EQ(app.log.events().size(), 1u);
  }
}

}  // namespace
}  // namespace penlume
