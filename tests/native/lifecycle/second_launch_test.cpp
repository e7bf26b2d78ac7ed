/*
 * Tests on_second_instance, which brings the window forward and opens the documents named in a
 * later launch's arguments. A FakeShell records each emitted event. Only existing regular files
 * are opened, in argument order, with relative names resolved against the launching process's
 * folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "main/second_launch.h"
#include "support/fake_shell.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

Settings settings_at(const fs::path& file) {
  Settings s;
  s.path = file;
  return s;
}

struct SecondLaunchTest : ::testing::Test {
  testing::TempHome home;
  AppState state{home.path("data"), settings_at(home.path("data/settings.json"))};
  testing::FakeShell shell;

  // Every recorded event must be an open-file event with one argument. Its paths are returned in
  // emission order.
  std::vector<std::string> opened() {
    std::vector<std::string> out;
    for (auto& [event, args] : shell.events) {
      EXPECT_EQ(event, "open-file");
      EXPECT_EQ(args.size(), 1u);
      out.push_back(args[0]["path"]);
    }
    return out;
  }
};

TEST_F(SecondLaunchTest, OpensNamedDocumentsInOrderRelativeToTheLaunchFolder) {
  home.write("elsewhere/notes.md", "# there\r\n");
  home.write("b.txt", "b");
  fs::create_directories(home.path("folder.md"));
  std::string root = home.root().string();

  // The program name, the flag, the missing file and the directory are all skipped. Only notes.md
  // (resolved under elsewhere) and b.txt are opened.
  on_second_instance(state, shell,
                     {"penlume", "--flag", "notes.md", root + "/missing.md", root + "/folder.md", root + "/b.txt"},
                     root + "/elsewhere");

  EXPECT_EQ(shell.shown, 1);
  EXPECT_EQ(opened(), (std::vector<std::string>{root + "/elsewhere/notes.md", root + "/b.txt"}));
  // CRLF line endings in the file's contents are sent as LF.
  EXPECT_EQ(shell.events[0].second[0]["content"], "# there\n");
  // An opened path is also recorded in known_contents.
  auto known = state.known_contents.with([](auto& k) { return k; });
  EXPECT_EQ(known.count(root + "/elsewhere/notes.md"), 1u);
}

TEST_F(SecondLaunchTest, WithoutALaunchFolderOnlyAbsoluteNamesCount) {
  home.write("here.md", "x");
  std::error_code ec;
  fs::path before = fs::current_path();
  // The running process's own folder holds here.md, so the test proves the relative name is
  // ignored instead of resolved there.
  fs::current_path(home.root());  // a relative name must not be read from the running instance's folder
  on_second_instance(state, shell, {"penlume", "here.md", (home.root() / "here.md").string()}, "");
  // The error_code overload keeps a failed restore from throwing out of the test.
  fs::current_path(before, ec);
  EXPECT_EQ(opened(), (std::vector<std::string>{(home.root() / "here.md").string()}));
}

TEST_F(SecondLaunchTest, WithoutDocumentsTheWindowOnlyComesForward) {
  on_second_instance(state, shell, {"penlume"}, home.root().string());
  EXPECT_EQ(shell.shown, 1);
  EXPECT_TRUE(shell.events.empty());
}

}  // namespace
}  // namespace penlume
