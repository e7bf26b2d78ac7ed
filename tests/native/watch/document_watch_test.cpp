/*
 * Drives the document watch through WatchApp: files are opened and watched by command, then
 * changed by shell commands as another program would change them, and the logged file-changed and
 * file-deleted events are compared with each case's list. After the action, a Barrier write proves
 * every earlier notification has been read, and flush_checks then waits for the checks those
 * notifications scheduled, so the log is final when compared. Further tests cover a burst of
 * writes, the thread count under a rewrite loop, tabs against the folder refresh, retargeted
 * links, a folder that comes back, and a save racing a check.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "fileio/document_watch.h"
#include "main/paths.h"
#include "support/temp_home.h"
#include "watch_app.h"

namespace penlume {
namespace {

namespace fs = std::filesystem;
using testing::Barrier;
using testing::Clock;
using testing::run_in;
using testing::TempHome;
using testing::WatchApp;

// One logged event cut down to comparable fields; the defaulted == lets EXPECT_EQ compare whole
// vectors, and operator<< makes a failure print readably.
struct Seen {
  std::string event;
  std::string path;     // relative to the test's root
  std::string content;  // file-changed only
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << s.event << " " << s.path << " \"" << s.content << "\"";
}

// A file-changed event carries an object with path and content, while the other events carry the
// path itself as the first argument. The root plus "/" is stripped, so "<root>/notes/doc.md"
// becomes "notes/doc.md"; a path outside the root stays absolute.
std::vector<Seen> seen(WatchApp& app, const TempHome& home) {
  std::vector<Seen> out;
  std::string root = home.root().string() + "/";
  for (const auto& e : app.log.events()) {
    const json& a = e.args.at(0);
    std::string path = e.name == "file-changed" ? a.at("path").get<std::string>() : a.get<std::string>();
    if (path.starts_with(root)) path.erase(0, root.size());
    out.push_back({e.name, path, e.name == "file-changed" ? a.at("content").get<std::string>() : ""});
  }
  return out;
}

std::string full(const TempHome& home, const std::string& rel) { return home.path(rel).string(); }

// Each case: a fresh folder "notes" with doc.md, A.md, a.md and link.md (a link to a file in
// "elsewhere"), all open; the case watches some of them and acts as another program would.
struct Case {
  // Labels the case in SCOPED_TRACE output.
  const char* what;
  // Paths relative to the root; each is opened and then watched.
  std::vector<std::string> watched;
  std::function<void(WatchApp&, const TempHome&)> act;
  // The events in the order they must be logged; empty means none may appear.
  std::vector<Seen> expected;
};

// Runs in notes so the command lines can name files bare.
void shell(const TempHome& home, const std::string& line) { run_in(home.path("notes"), line); }

// A save through the app's own save_file command; every case using it expects no event, so the
// app's own write must not come back as an outside change, whatever the encoding or line ending.
void save(WatchApp& app, const TempHome& home, const char* encoding, const char* eol) {
  app.call("save_file", {{"args",
                          {{"filePath", full(home, "notes/doc.md")},
                           {"content", "第一行\n第二行\n"},
                           {"encoding", encoding},
                           {"eol", eol}}}});
}

// sed -i swaps in a new file by rename, and "new text\n" follows from the "old text\n" written
// before. chmod alters only metadata and expects nothing. A.md and a.md differ only in case, and
// only the edited one may report.
const Case kCases[] = {
    {"in-place write", {"notes/doc.md"}, [](auto&, auto& h) { shell(h, "printf 'new text' > doc.md"); },
     {{"file-changed", "notes/doc.md", "new text"}}},
    {"rename-over", {"notes/doc.md"}, [](auto&, auto& h) { shell(h, "sed -i 's/old/new/' doc.md"); },
     {{"file-changed", "notes/doc.md", "new text\n"}}},
    {"delete and re-create", {"notes/doc.md"},
     [](auto&, auto& h) { shell(h, "rm doc.md && printf 'again' > doc.md"); },
     {{"file-changed", "notes/doc.md", "again"}}},
    {"delete", {"notes/doc.md"}, [](auto&, auto& h) { shell(h, "rm doc.md"); },
     {{"file-deleted", "notes/doc.md", ""}}},
    {"move away", {"notes/doc.md"}, [](auto&, auto& h) { shell(h, "mv doc.md ../away.md"); },
     {{"file-deleted", "notes/doc.md", ""}}},
    {"another file moved in", {"notes/doc.md"},
     [](auto&, auto& h) { shell(h, "printf 'other' > ../other.md && mv ../other.md doc.md"); },
     {{"file-changed", "notes/doc.md", "other"}}},
    {"chmod", {"notes/doc.md"}, [](auto&, auto& h) { shell(h, "chmod 600 doc.md"); }, {}},
    {"own save, LF", {"notes/doc.md"}, [](auto& a, auto& h) { save(a, h, "utf8", "lf"); }, {}},
    {"own save, CRLF", {"notes/doc.md"}, [](auto& a, auto& h) { save(a, h, "utf8", "crlf"); }, {}},
    {"own save, gb18030", {"notes/doc.md"}, [](auto& a, auto& h) { save(a, h, "gb18030", "crlf"); }, {}},
    {"one text written twice", {"notes/doc.md"},
     [](auto& a, auto& h) {
       shell(h, "printf 'twice' > doc.md");
       // The second write waits until the first one has been reported; the same text written again
       // must then give no second event.
       a.log.wait_for(1);
       shell(h, "printf 'twice' > doc.md");
     },
     {{"file-changed", "notes/doc.md", "twice"}}},
    {"A.md and a.md watched, a.md edited", {"notes/A.md", "notes/a.md"},
     [](auto&, auto& h) { shell(h, "printf 'small' > a.md"); }, {{"file-changed", "notes/a.md", "small"}}},
    {"a link's target edited", {"notes/link.md"},
     [](auto&, auto& h) { run_in(h.path("elsewhere"), "printf 'target edited' > target.md"); },
     {{"file-changed", "notes/link.md", "target edited"}}},
    {"the folder renamed", {"notes/doc.md"}, [](auto&, auto& h) { run_in(h.root(), "mv notes renamed"); },
     {{"file-deleted", "notes/doc.md", ""}}},
    {"an unwatched neighbour edited", {"notes/doc.md"}, [](auto&, auto& h) { shell(h, "printf 'x' > A.md"); }, {}},
};

// Each case gets a fresh TempHome, Barrier and app, so no state or event carries over between
// cases.
TEST(DocumentWatch, OutsideChangesGiveTheirEvents) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    Barrier barrier(home);
    home.write("notes/doc.md", "old text\n");
    home.write("notes/A.md", "A\n");
    home.write("notes/a.md", "a\n");
    home.write("elsewhere/target.md", "target\n");
    // The target is relative to the link's folder, so it resolves to elsewhere/target.md.
    fs::create_symlink("../elsewhere/target.md", home.path("notes/link.md"));
    WatchApp app(home.path("data"));
    std::vector<std::string> files;
    for (const auto& w : c.watched) {
      files.push_back(full(home, w));
      app.call("open_path", {{"path", files.back()}});
    }
    app.watch(files);

    // Waiting for the expected count first, then passing the barrier and flushing the checks,
    // means any extra or late event would still show up in the comparison; cases expecting nothing
    // rely on the barrier alone to see that every notification was read.
    c.act(app, home);
    if (!c.expected.empty()) app.log.wait_for(c.expected.size());
    ASSERT_TRUE(barrier.pass());
    app.flush_checks();
    EXPECT_EQ(seen(app, home), c.expected);
  }
}

// The writes are 300 ms apart, and a single event carrying the tenth text is expected. The texts
// are attempt * 10 + i, so a retry writes new values: the second attempt writes 11 to 20 and
// expects "20".
TEST(DocumentWatch, TenWritesInABurstGiveOneEventWithTheLastText) {
  TempHome home;
  Barrier barrier(home);
  std::string doc = home.write("notes/doc.md", "0").string();
  // Writes 300 ms apart; a machine too busy to keep the gaps under 350 ms gets another try.
  for (int attempt = 0; attempt < 3; ++attempt) {
    WatchApp app(home.path("data"));
    app.call("open_path", {{"path", doc}});
    app.watch({doc});
    bool steady = true;
    // Only read when i > 1, after the first write has set it.
    Clock::time_point previous;
    for (int i = 1; i <= 10; ++i) {
      if (i > 1) std::this_thread::sleep_until(previous + std::chrono::milliseconds(300));
      std::ofstream(doc, std::ios::trunc) << attempt * 10 + i;
      // The gap is measured from one write's end to the next write's end; a single gap of 330 ms
      // or more marks the attempt as unsteady.
      steady = steady && (i == 1 || Clock::now() - previous < std::chrono::milliseconds(330));
      previous = Clock::now();
    }
    app.log.wait_for(1);
    ASSERT_TRUE(barrier.pass());
    app.flush_checks();
    // An unsteady attempt is dropped, and the next attempt builds a new app over the same file.
    if (!steady) continue;
    std::vector<Seen> expected{{"file-changed", "notes/doc.md", std::to_string(attempt * 10 + 10)}};
    EXPECT_EQ(seen(app, home), expected);
    return;
  }
  GTEST_SKIP() << "the machine never kept writes under 330 ms apart";
}

// On Linux each entry in /proc/self/task is one thread of this process.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& t : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(DocumentWatch, ALoopRewritingTheFileStartsNoThreadPerNotification) {
  TempHome home;
  Barrier barrier(home);
  std::string doc = home.write("notes/doc.md", "0").string();
  WatchApp app(home.path("data"));
  app.watch({doc});
  app.flush_checks();  // the scheduler's own thread exists before counting
  const std::size_t baseline = thread_count();
  std::size_t most = baseline;
  // Samples are taken at i = 0, 100, …, 900, with one more after the barrier, so the peak is
  // compared against the baseline.
  for (int i = 0; i < 1000; ++i) {
    std::ofstream(doc, std::ios::trunc) << i;
    if (i % 100 == 0) most = std::max(most, thread_count());
  }
  ASSERT_TRUE(barrier.pass());
  most = std::max(most, thread_count());
  app.flush_checks();
  EXPECT_EQ(most, baseline);
  ASSERT_FALSE(app.log.events().empty());
  // The last event must carry the text of the final write, 999.
  EXPECT_EQ(app.log.events().back().args.at(0).at("content"), "999");
}

// First half: with notes as the folder, dropping every tab with watch({}) still leaves a new file
// in notes raising a "menu" event. Second half: once the folder moves to other, edits to the
// reopened tab's file still give file-changed.
TEST(DocumentWatch, ClosingATabKeepsTheFolderRefreshAndTheFolderKeepsTheTab) {
  TempHome home;
  std::string doc = home.write("notes/doc.md", "old").string();
  home.write("other/x.md", "x");
  WatchApp app(home.path("data"));
  app.call("set_folder", {{"dir", full(home, "notes")}});
  app.watch({doc});
  app.watch({});
  home.write("notes/new.md", "new");
  auto events = app.log.wait_for(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "menu");

  app.watch({doc});
  app.call("set_folder", {{"dir", full(home, "other")}});
  run_in(home.path("notes"), "printf 'edited' > doc.md");
  events = app.log.wait_for(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "file-changed");
}

TEST(DocumentWatch, OnlyExistingRegularFilesAreWatchedAndALaterCallAddsThem) {
  TempHome home;
  Barrier barrier(home);
  std::string doc = full(home, "notes/doc.md");
  fs::create_directories(home.path("notes/folder.md"));
  WatchApp app(home.path("data"));
  // The file does not exist yet, folder.md is a directory and doc is listed twice, so nothing may
  // be watched.
  app.watch({doc, full(home, "notes/folder.md"), doc});
  EXPECT_TRUE(app.state.watched_files.with([](auto& w) { return w.empty(); }));

  home.write("notes/doc.md", "made");
  // Once the file exists, the same path given twice yields one watched entry.
  app.watch({doc, doc});
  EXPECT_EQ(app.state.watched_files.with([](auto& w) { return w.size(); }), 1u);
  run_in(home.path("notes"), "printf 'edited' > doc.md");
  app.log.wait_for(1);
  std::vector<Seen> expected{{"file-changed", "notes/doc.md", "edited"}};
  EXPECT_EQ(seen(app, home), expected);
}

TEST(DocumentWatch, ALinkPointedElsewhereIsWatchedAtItsNewTarget) {
  TempHome home;
  home.write("elsewhere/one.md", "one");
  home.write("elsewhere/two.md", "two");
  fs::create_directories(home.path("notes"));
  fs::create_symlink("../elsewhere/one.md", home.path("notes/link.md"));
  std::string link = full(home, "notes/link.md");
  WatchApp app(home.path("data"));
  app.call("open_path", {{"path", link}});
  app.watch({link});
  // ln -sfn repoints the link; the first event carries two.md's text "two", and the later edit of
  // two.md shows that the watch follows the new target.
  run_in(home.path("notes"), "ln -sfn ../elsewhere/two.md link.md");
  app.log.wait_for(1);
  run_in(home.path("elsewhere"), "printf 'two edited' > two.md");
  app.log.wait_for(2);
  std::vector<Seen> expected{{"file-changed", "notes/link.md", "two"},
                             {"file-changed", "notes/link.md", "two edited"}};
  EXPECT_EQ(seen(app, home), expected);
}

TEST(DocumentWatch, AFolderThatCameBackIsWatchedAgainByTheNextCall) {
  TempHome home;
  std::string doc = home.write("notes/doc.md", "old").string();
  WatchApp app(home.path("data"));
  app.call("open_path", {{"path", doc}});
  app.watch({doc});
  // Removing the whole folder reports the file deleted; the next watch call after it is re-created
  // must watch it again.
  run_in(home.root(), "rm -r notes");
  app.log.wait_for(1);
  home.write("notes/doc.md", "old");
  app.watch({doc});
  run_in(home.path("notes"), "printf 'edited' > doc.md");
  app.log.wait_for(2);
  std::vector<Seen> expected{{"file-deleted", "notes/doc.md", ""}, {"file-changed", "notes/doc.md", "edited"}};
  EXPECT_EQ(seen(app, home), expected);
}

// A save that lands while a check holds the outside text waits for the check: the page gets
// the outside text before the save's answer, never after it, and the save's text stays known.
TEST(DocumentWatch, ASaveDuringACheckWaitsForItsEvent) {
  // check_document runs the callback while it holds the outside text. The callback starts a save
  // on another thread and waits until the document lock shows a waiter for the file. The event
  // must then be logged before the save returns, the file must hold "mine", and a later check must
  // add no event.
  TempHome home;
  std::string doc = home.write("notes/doc.md", "opened").string();
  WatchApp app(home.path("data"));
  app.call("open_path", {{"path", doc}});
  home.write("notes/doc.md", "outside");

  // Records the moment save_file returned, to order it against the event's time.
  std::promise<Clock::time_point> saved;
  std::shared_future<Clock::time_point> done = saved.get_future().share();
  std::thread saver;
  check_document(app.state, app.log, doc, [&] {
    saver = std::thread([&] {
      app.call("save_file", {{"args", {{"filePath", doc}, {"content", "mine"}}}});
      saved.set_value(Clock::now());
    });
    // Also ends once the save has finished, so the callback returns even if the save never waits
    // on the lock.
    while (app.state.document_locks.waiting(path_key(doc)) == 0 &&
           done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
  });
  // Joined before the log is read, so the save's thread has ended.
  saver.join();
  Clock::time_point save_answered = done.get();

  auto events = app.log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].args.at(0).at("content"), "outside");
  EXPECT_LT(events[0].at, save_answered);
  EXPECT_EQ(TempHome::read(doc), "mine");
  // A check with no callback now finds the saved text, which must count as known and log nothing.
  check_document(app.state, app.log, doc);
  EXPECT_EQ(app.log.events().size(), 1u);
}

}  // namespace
}  // namespace penlume
