#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "platform/utf8.h"
#include "support/temp_home.h"
#include "workspace/file_walks.h"
#include "workspace_app.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using Row = std::tuple<std::string, std::uint64_t, std::uint64_t>;

std::set<Row> rows(const json& entries) {
  std::set<Row> out;
  for (const auto& e : entries)
    out.insert({e["path"].get<std::string>(), e["size"].get<std::uint64_t>(), e["mtime"].get<std::uint64_t>()});
  return out;
}

// What find sees as regular files outside ignored names, mtimes cut to milliseconds.
std::set<Row> find_rows(const fs::path& root) {
  std::string cmd = "find '" + root.string() +
                    "' -mindepth 1 \\( -name '.*' -o -name node_modules -o -name __pycache__ \\) -prune -o "
                    "-type f -printf '%P\\t%s\\t%T@\\n'";
  std::set<Row> out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    l.pop_back();
    auto t1 = l.find('\t'), t2 = l.rfind('\t'), dot = l.rfind('.');
    std::string path = l.substr(0, t1);
    if (!is_valid_utf8(path)) continue;  // a lossy path would name no file
    std::string frac = l.substr(dot + 1) + "000";
    out.insert({path, std::stoull(l.substr(t1 + 1, t2 - t1 - 1)),
                std::stoull(l.substr(t2 + 1, dot - t2 - 1)) * 1000 + std::stoull(frac.substr(0, 3))});
  }
  ::pclose(p);
  return out;
}

TEST(ListFiles, RegularFilesAsFindSeesThemWithoutIgnoredNamesLinksOrFifos) {
  testing::TempHome home;
  testing::WorkspaceApp app(home.path("data"));
  const fs::path r = home.path("sync");
  for (auto [name, bytes] : std::initializer_list<std::pair<const char*, const char*>>{
           {"a.md", "hello"}, {"img/p.png", "\x89PNG"}, {"deep/er/x.bin", ""}, {"assets/i.png", "12"},
           {".git/config", "x"}, {".env", "x"}, {"node_modules/m.js", "x"}, {"src/__pycache__/c.pyc", "x"},
           {"src/.cache/x", "x"}, {"\xff.md", "lossy"}, {"\xfe/in.md", "lossy"}, {"名前.md", "unicode"}})
    home.write("sync/" + std::string(name), bytes);
  fs::create_symlink(r / "a.md", r / "link.md");
  fs::create_directory_symlink(r / "img", r / "linkdir");
  ASSERT_EQ(::mkfifo((r / "pipe.md").c_str(), 0600), 0);
  fs::last_write_time(r / "a.md", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));

  json answer = json::parse(app.call("list_files", {{"root", r.string()}}));
  json listed = json::array();
  std::set<std::string> unusable;
  for (const auto& e : answer) {
    if (e.contains("unusable")) unusable.insert(e["path"].get<std::string>());
    else listed.push_back(e);
  }
  EXPECT_EQ(rows(listed), find_rows(r));
  EXPECT_EQ(rows(listed).size(), 5u);
  EXPECT_EQ(listed[0].size(), 3u);  // path, size and mtime only
  // Names that are not UTF-8 are left out but named, a folder once for all it holds.
  EXPECT_EQ(unusable, (std::set<std::string>{"\uFFFD.md", "\uFFFD"}));
}

// The limits of a walk and the folders it cannot read leave a folder unread: the answer would
// be partial, and folder sync would delete what it left out.
TEST(ListFiles, RejectsRatherThanAnswerAPartialList) {
  testing::TempHome home;
  testing::WorkspaceApp app(home.path("data"));
  auto list = [&](const fs::path& root) { return app.call("list_files", {{"root", root.string()}}); };
  const std::string too_many = "rejected: 列出文件失败：文件超过 20000 个或层级超过 20 层";

  home.write("file.md", "x");
  std::string chain = "deep";
  for (int depth = 1; depth <= 20; ++depth) chain += "/d";
  home.write(chain + "/x.md", "x");
  struct Case {
    fs::path root;
    std::string expected;
  } cases[] = {
      {home.path("missing"), "rejected: 列出文件失败：No such file or directory (os error 2)"},
      {home.path("file.md"), "rejected: 列出文件失败：Not a directory (os error 20)"},
      {home.path("deep"), R"([{"mtime":)"},  // a folder at depth 20 is still read
  };
  for (const auto& c : cases) EXPECT_EQ(list(c.root).substr(0, c.expected.size()), c.expected) << c.root;
  fs::create_directories(home.path(chain + "/d"));
  EXPECT_EQ(list(home.path("deep")), too_many);

  // Folders entered once 20 000 files are listed are left unread; the one being read is finished.
  for (int d = 0; d < 21; ++d) {
    fs::path dir = home.path("many/f" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 1000; ++f) std::ofstream(dir / std::to_string(f));
  }
  EXPECT_EQ(json::parse(list(home.path("many"))).size(), 21000u);
  home.write("many/f21/last", "x");
  EXPECT_EQ(list(home.path("many")), too_many);
}

// Run as a user other than root (CI runs as root, which reads every folder).
std::string list_as_nobody(const fs::path& root) {
  if (::geteuid() != 0) return walk_all_files(root.string()).failure.value_or("listed");
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(2);
    std::string text = walk_all_files(root.string()).failure.value_or("listed");
    ssize_t ignored = ::write(out[1], text.data(), text.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

TEST(ListFiles, RejectsAFolderItCannotList) {
  testing::TempHome home;
  home.write("sync/open/a.md", "x");
  home.write("sync/closed/b.md", "x");
  fs::permissions(home.root(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(list_as_nobody(home.path("sync")), "listed");
  fs::permissions(home.path("sync/closed"), fs::perms::none);
  EXPECT_EQ(list_as_nobody(home.path("sync")), "列出文件失败：Permission denied (os error 13)");
}

}  // namespace
}  // namespace penlume
