/*
 * Tests two helpers for items dropped on the window. local_file_paths turns URIs into paths,
 * keeping only file URIs with no host or localhost whose escapes are well formed and whose decoded
 * name is UTF-8. without_folders leaves out directories and keeps every other path, including
 * fifos and paths that do not exist, in its order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/dropped_paths.h"
#include "support/temp_home.h"

namespace penlume::shell {
namespace {

TEST(DroppedPaths, OnlyLocalFileUrisWithUtf8NamesBecomePaths) {
  struct Case {
    const char* uri;
    const char* path;  // nullptr: skipped
  } cases[] = {
      {"file:///home/u/a.md", "/home/u/a.md"},
      {"file://localhost/home/u/b.md", "/home/u/b.md"},
      {"file:///home/u/%E4%BD%A0%20%3C%26%3E.md", "/home/u/你 <&>.md"},
      {"file:///home/u/%FF%FE.md", nullptr},
      {"file://otherhost/home/u/c.md", nullptr},
      {"http://example.com/x.md", nullptr},
      {"smb://server/share/x.md", nullptr},
      {"relative/x.md", nullptr},
      {"file:///home/u/bad%zz.md", nullptr},
  };
  for (const auto& c : cases) {
    auto got = local_file_paths({c.uri});
    if (c.path) EXPECT_EQ(got, std::vector<std::string>{c.path}) << c.uri;
    else EXPECT_TRUE(got.empty()) << c.uri;
  }
  // Skipped URIs leave no gap, and the kept paths stay in their given order.
  EXPECT_EQ(local_file_paths({"file:///b.md", "http://x/", "file:///a.md"}), (std::vector<std::string>{"/b.md", "/a.md"}));
}

TEST(DroppedPaths, FoldersAreLeftOutAndEverythingElseKeepsItsPlace) {
  testing::TempHome home;
  auto a = home.write("a.md", "a").string();
  auto pic = home.write("x.png", "p").string();
  auto folder = home.path("folder.md");
  std::filesystem::create_directories(folder);
  auto fifo = home.path("pipe.md").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto gone = home.path("gone.md").string();
  // Only the folder, though named like a document, is left out.
  EXPECT_EQ(without_folders({a, folder.string(), pic, fifo, gone}), (std::vector<std::string>{a, pic, fifo, gone}));
}

}  // namespace
}  // namespace penlume::shell
