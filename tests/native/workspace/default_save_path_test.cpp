/*
 * Checks which folder the default_save_path command puts a suggested name in: lastFolder while
 * that folder exists, else the XDG Documents folder, else home itself. The cases run in order
 * against one runner, first with no user-dirs file and then with one naming Docs.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "main/command_groups.h"
#include "support/command_runner.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

// GLib keeps the first HOME and XDG folders it sees for the whole process, so every case
// shares one home.
TEST(DefaultSavePath, LastFolderWhileItExistsElseDocumentsElseHome) {
  testing::TempHome home;
  fs::create_directories(home.path("work"));
  testing::CommandRunner run(home.path("data"), register_default_save_path);
  // Each call first overwrites lastFolder, so every case sees only its own value and not the one
  // left by the case before.
  auto ask = [&](json last_folder) {
    run.state.settings.with([&](Settings& s) { s.values["lastFolder"] = last_folder; });
    return json::parse(run.call("default_save_path", json{{"name", "未命名.md"}})).get<std::string>();
  };
  // No user-dirs.dirs exists yet, so no Documents folder is set and a null lastFolder lands in
  // home.
  EXPECT_EQ(ask(nullptr), (home.root() / "home/未命名.md").string());

  fs::create_directories(home.path("home/Docs"));
  fs::create_directories(home.path("home/.config"));
  std::ofstream(home.path("home/.config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
  struct Case {
    json last_folder;
    std::string expected;
  } cases[] = {
      {(home.root() / "work").string(), (home.root() / "work/未命名.md").string()},
      {(home.root() / "deleted").string(), (home.root() / "home/Docs/未命名.md").string()},
      {nullptr, (home.root() / "home/Docs/未命名.md").string()},
      {"", (home.root() / "home/Docs/未命名.md").string()},
  };
  // A missing folder and an empty string fall back just as null does; each failure prints the
  // value that caused it.
  for (const auto& c : cases) EXPECT_EQ(ask(c.last_folder), c.expected) << c.last_folder.dump();
}

}  // namespace
}  // namespace penlume
