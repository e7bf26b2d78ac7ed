#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "main/command_groups.h"
#include "support/command_app.h"
#include "support/temp_home.h"
#include "workspace/unused_images.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::set<std::string> relative_paths(const json& reply, const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : reply) out.insert(fs::path(e["path"].get<std::string>()).lexically_relative(root).string());
  return out;
}

// The reply of unused_images as the user `nobody` sees the tree: root reads everything.
json unused_as_nobody(const fs::path& root) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(2);
    UnusedImages found = unused_images(root.string());
    json out = json::array();
    for (const auto& i : found.images) out.push_back({{"path", i.path}, {"size", i.size}});
    std::string text = found.failure ? json(*found.failure).dump() : out.dump();
    if (::write(pipe_fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return json::parse(text);
}

TEST(UnusedImages, NamesOnlyPicturesNoDocumentUses) {
  testing::TempHome home;
  fs::path root = home.path("tree");
  home.write("tree/notes/a.md",
             "![x](assets/Pic.PNG) ![y](../other/assets/p.png) ![z](assets/my pic.png)\n"
             "<IMG SRC=\"assets/upper.png\"> ![r](linkdir/r.png) <img alt=a src='assets/tag.png'>\n");
  home.write("tree/notes/assets/pic.png", "1");
  home.write("tree/notes/assets/my pic.png", "22");
  home.write("tree/notes/assets/upper.png", "333");
  home.write("tree/notes/assets/tag.png", "4");
  home.write("tree/notes/assets/readme.txt", "not a picture");
  home.write("tree/notes/assets/sub/deep.png", "5");
  home.write("tree/notes/Plan.md", "<img src=\"Plan.assets/used.png\">");
  home.write("tree/notes/Plan.assets/used.png", "6");
  home.write("tree/notes/Plan.assets/spare.JPG", "7777");
  home.write("tree/other/b.md", "no pictures");
  home.write("tree/other/assets/p.png", "8");
  home.write("tree/other/assets/q.png", "99");
  home.write("tree/lonely/assets/x.png", "0");
  // A picture reached only through a linked folder.
  home.write("tree/real/doc.md", "");
  home.write("tree/real/assets/r.png", "r");
  fs::create_directory_symlink("../real/assets", home.path("tree/notes/linkdir"));
  // Documents whose references cannot be known keep every picture beside them.
  fs::create_directories(root / "fifo");
  ASSERT_EQ(::mkfifo((root / "fifo/doc.md").c_str(), 0644), 0);
  home.write("tree/fifo/assets/f.png", "f");
  fs::create_directories(root / "broken");
  fs::create_symlink("gone.md", root / "broken/doc.md");
  home.write("tree/broken/assets/g.png", "g");
  home.write("tree/locked/doc.md", "nothing");
  home.write("tree/locked/assets/h.png", "h");
  fs::permissions(root / "locked/doc.md", fs::perms::none);
  for (const auto& e : fs::recursive_directory_iterator(home.root())) {
    if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms::all);
  }
  fs::permissions(home.root(), fs::perms::all);

  json reply = unused_as_nobody(root);
  ASSERT_TRUE(reply.is_array()) << reply;
  EXPECT_EQ(relative_paths(reply, root),
            (std::set<std::string>{"notes/assets/my pic.png", "notes/assets/upper.png", "notes/Plan.assets/spare.JPG",
                                   "other/assets/q.png"}));
  for (const auto& e : reply) {
    EXPECT_EQ(e["size"], fs::file_size(e["path"].get<std::string>())) << e;
    EXPECT_EQ(e.begin().key(), "path");  // the page reads {path, size} in this order
  }
}

// A document in a folder the user cannot list may use any picture: none can be called unused.
TEST(UnusedImages, AnUnlistableFolderGivesNoList) {
  testing::TempHome home;
  fs::path root = home.path("tree");
  home.write("tree/assets/used.png", "u");
  home.write("tree/private/doc.md", "![u](../assets/used.png)");
  for (const auto& e : fs::recursive_directory_iterator(home.root()))
    if (e.is_directory()) fs::permissions(e.path(), fs::perms::all);
  fs::permissions(home.root(), fs::perms::all);
  fs::permissions(root / "private", fs::perms::none);

  json reply = unused_as_nobody(root);
  fs::permissions(root / "private", fs::perms::all);
  EXPECT_EQ(reply, "文件夹中的文档超过 5000 个或层级超过 8 层，无法确定哪些图片未被使用");
}

TEST(UnusedImages, AWalkCutShortGivesNoList) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_image_ref_commands);
  const std::string cut = "文件夹中的文档超过 5000 个或层级超过 8 层，无法确定哪些图片未被使用";
  std::string deep = "deep";
  for (int i = 0; i < 9; ++i) deep += "/d";
  home.write(deep + "/doc.md", "![a](../assets/a.png)");
  home.write("deep/assets/b.png", "b");
  home.write("deep/doc.md", "");
  // Whatever the listing order, the third folder is reached past 5000 documents.
  home.write("many/assets/b.png", "b");
  for (const char* part : {"x1/", "x2/", "x3/"}) {
    for (int i = 0; i < 2501; ++i) home.write(std::string("many/") + part + std::to_string(i) + ".md", "");
  }
  struct Case {
    const char* root;
    json expected;
  } cases[] = {
      {"deep", cut},
      {"many", cut},
      {"missing", json::array()},
  };
  for (const auto& c : cases) {
    auto a = app.call("unused_images", {{"root", home.path(c.root).string()}});
    if (c.expected.is_string()) {
      EXPECT_FALSE(a.ok) << c.root;
      EXPECT_EQ(a.error, c.expected.get<std::string>()) << c.root;
    } else {
      ASSERT_TRUE(a.ok) << c.root << ": " << a.error;
      EXPECT_EQ(a.value(), c.expected) << c.root;
    }
  }
}

}  // namespace
}  // namespace penlume
