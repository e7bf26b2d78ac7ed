/*
 * Tests remember_recent, which puts a path at the front of the stored recent list, removes every
 * other equal text entry, and keeps at most 15. It also records the path as lastFile, visible both
 * in the file and in the get_settings view.
 */
#include <gtest/gtest.h>

#include "settings/recent.h"
#include "settings_app.h"

namespace penlume {
namespace {

json numbered(int n) {
  json list = json::array();
  // Builds /d/1.md through /d/n.md in order.
  for (int i = 1; i <= n; i++) list.push_back("/d/" + std::to_string(i) + ".md");
  return list;
}

TEST(RecentList, NewestFirstUniqueAndCapped) {
  struct Case {
    const char* name;
    json before;
    std::string path;
    json after;
  };
  json full = numbered(15);
  json kept = numbered(14);
  kept.insert(kept.begin(), "/new.md");
  const Case cases[] = {
      {"empty", json::array(), "/a.md", {"/a.md"}},
      {"third moves to the front", {"/a.md", "/b.md", "/c.md", "/d.md"}, "/c.md", {"/c.md", "/a.md", "/b.md", "/d.md"}},
      {"letter case is another path", {"/A.md"}, "/a.md", {"/a.md", "/A.md"}},
      {"duplicates all go", {"/a.md", "/b.md", "/a.md"}, "/a.md", {"/a.md", "/b.md"}},
      {"non-text entries stay", {1, nullptr, "/b.md"}, "/a.md", {"/a.md", 1, nullptr, "/b.md"}},
      {"full list drops the oldest", full, "/new.md", kept},
      {"not a list starts over", "old", "/a.md", {"/a.md"}},
  };
  for (const auto& c : cases) {
    testing::SettingsApp app;
    app.start();
    // The list goes in through set_settings, so non-list and mixed entries reach the store as
    // given.
    app.set({{"recent", c.before}});
    remember_recent(app.state(), c.path);
    json stored = app.file_json();
    EXPECT_EQ(stored["recent"], c.after) << c.name;
    EXPECT_EQ(stored["lastFile"], c.path) << c.name;
    EXPECT_EQ(app.view()["recent"], c.after) << c.name;
  }
}

TEST(RecentList, PathThatIsNotUtf8StillSaves) {
  testing::SettingsApp app;
  app.start();
  // 0xFF alone is not valid UTF-8; the saved list holds the replacement character in its place,
  // behind the later path.
  remember_recent(app.state(), "/d/\xFF.md");
  remember_recent(app.state(), "/d/b.md");
  EXPECT_EQ(app.file_json()["recent"], json({"/d/b.md", "/d/\xEF\xBF\xBD.md"}));
}

}  // namespace
}  // namespace penlume
