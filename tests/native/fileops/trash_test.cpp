#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "main/command_groups.h"
#include "support/command_runner.h"
#include "support/temp_home.h"

extern char** environ;

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// Local files only and no session bus: nothing outside the test's home takes part.
void isolate_gio(const TempHome& home) {
  ::setenv("GIO_USE_VFS", "local", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path("no-bus").string()).c_str(), 1);
}

int run_gio_trash(const fs::path& file) {
  std::string path = file.string();
  char* argv[] = {const_cast<char*>("gio"), const_cast<char*>("trash"), path.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "gio", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The Path= line of the trash entry `name`, with the deletion date cut off.
std::string trash_info_path(const fs::path& trash, const std::string& name) {
  std::ifstream in(trash / "info" / (name + ".trashinfo"));
  std::string line, path;
  bool header = false, dated = false;
  while (std::getline(in, line)) {
    header = header || line == "[Trash Info]";
    if (line.rfind("Path=", 0) == 0) path = line.substr(5);
    dated = dated || std::regex_match(line, std::regex("DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"));
  }
  return header && dated ? path : "";
}

// GLib keeps the first HOME and XDG_DATA_HOME it sees for the whole process: one home here.
TEST(Trash, MovesIntoTheDesktopTrashLikeGioAndNeverDeletes) {
  TempHome home;
  isolate_gio(home);
  testing::CommandRunner run(home.path("data"), register_file_op_commands);
  fs::path trash = home.path("home/.local/share/Trash");
  fs::path mine = home.write("w/中 文.md", "mine");
  fs::path folder = home.write("w/d/inner.md", "inner").parent_path();
  fs::path other = home.write("w/b.md", "b");

  std::string files = json::array({mine.string(), home.path("w/missing.md").string(), other.string()}).dump();
  EXPECT_EQ(run.call("trash_files", json{{"files", json::parse(files)}}), "2");
  EXPECT_EQ(run.call("file_op", json{{"op", "trash"}, {"a", folder.string()}}), R"({"ok":true})");
  EXPECT_EQ(TempHome::read(trash / "files/中 文.md"), "mine");
  EXPECT_EQ(TempHome::read(trash / "files/d/inner.md"), "inner");
  EXPECT_FALSE(fs::exists(mine) || fs::exists(other) || fs::exists(folder));

  // The same name trashed by the desktop's own tool is recorded the same way.
  fs::path peer = home.write("w/中 文.md", "peer");
  ASSERT_EQ(run_gio_trash(peer), 0);
  std::string ours = trash_info_path(trash, "中 文.md");
  EXPECT_TRUE(ours.ends_with("/w/%E4%B8%AD%20%E6%96%87.md")) << ours;
  EXPECT_EQ(ours, trash_info_path(trash, "中 文.2.md"));

  // A home whose trash cannot be made answers the facility's text and keeps the file.
  fs::rename(trash, home.path("old-trash"));
  std::ofstream(trash) << "not a folder";
  fs::path kept = home.write("w/kept.md", "kept");
  json reply = json::parse(run.call("file_op", json{{"op", "trash"}, {"a", kept.string()}}));
  ASSERT_TRUE(reply.contains("error")) << reply.dump();
  EXPECT_FALSE(reply["error"].get<std::string>().empty());
  EXPECT_EQ(run.call("trash_files", json{{"files", json::array({kept.string()})}}), "0");
  EXPECT_EQ(TempHome::read(kept), "kept");
  EXPECT_EQ(json::parse(run.call("file_op", json{{"op", "trash"}, {"a", std::string("x\0y", 3)}})),
            (json{{"error", "Invalid argument (os error 22)"}}));
}

}  // namespace
}  // namespace penlume
