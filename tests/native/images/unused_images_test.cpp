/*
 * Tests the scan that lists pictures no markdown document uses, over trees built in a temporary
 * home. Most tests write documents and pictures, open every folder to all users, then run
 * unused_images in a forked child that, when started as root, drops to user and group 65534 so
 * files without permissions really are unreadable. The child sends back either the image list or
 * the failure text as JSON through a pipe, and assertions compare paths relative to the tree root.
 * The last test calls the unused_images command through a CommandApp to check walks cut short by
 * depth or by document count.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "main/command_groups.h"
#include "support/command_app.h"
#include "support/temp_home.h"
#include "workspace/unused_images.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

// The user and group the forked child takes when it starts as root.
constexpr uid_t kNobody = 65534;

// Paths relative to root keep expectations independent of where the temporary home lives; the set
// ignores order.
std::set<std::string> relative_paths(const json& reply, const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : reply) out.insert(fs::path(e["path"].get<std::string>()).lexically_relative(root).string());
  return out;
}

// The reply of unused_images as the user `nobody` sees the tree: root reads everything.
json unused_as_nobody(const fs::path& root) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  // Only the child changes its ids, so the test process keeps its own user for the later steps and
  // for cleanup.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // Groups, then group id, then user id: once the user id is dropped the process may no longer
    // change its groups. Any failure exits with 2, which the parent's status check reports.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(2);
    UnusedImages found = unused_images(root.string());
    json out = json::array();
    for (const auto& i : found.images) out.push_back({{"path", i.path}, {"size", i.size}, {"unsure", i.unsure}});
    // On failure the reply is the failure text as a JSON string instead of an array, which callers
    // tell apart with is_array or by comparing with the text.
    std::string text = found.failure ? json(*found.failure).dump() : out.dump();
    if (::write(pipe_fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[4096];
  // The pipe is read to its end before waitpid, since a child writing more than the pipe holds
  // would block until read. The end comes once the child exits, because the parent closed its own
  // write end above.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit codes 2 (ids not dropped) and 3 (short write) fail the test here; an empty text would
  // also make the parse below throw.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return json::parse(text);
}

// Gives everyone full access to each real folder and to the home root so the dropped child can
// walk the tree. Files keep their modes, and links to folders are skipped.
void open_to_all(const testing::TempHome& home) {
  for (const auto& e : fs::recursive_directory_iterator(home.root())) {
    if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms::all);
  }
  fs::permissions(home.root(), fs::perms::all);
}

// Of all pictures only spare.JPG and q.png must be listed: Pic.PNG names pic.png despite the case,
// ../other/assets/p.png counts as a use from another folder, linkdir/r.png reaches
// real/assets/r.png through the link, and lonely's, sub's and the non-picture files are not
// listed.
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
  // Set before open_to_all, which changes only folders, so the document stays unreadable to the
  // child.
  fs::permissions(root / "locked/doc.md", fs::perms::none);
  open_to_all(home);

  json reply = unused_as_nobody(root);
  ASSERT_TRUE(reply.is_array()) << reply;
  EXPECT_EQ(relative_paths(reply, root),
            (std::set<std::string>{"notes/Plan.assets/spare.JPG", "other/assets/q.png"}));
  for (const auto& e : reply) {
    // size must equal the file's byte count, e.g. 4 for spare.JPG, written as "7777".
    EXPECT_EQ(e["size"], fs::file_size(e["path"].get<std::string>())) << e;
    EXPECT_EQ(e["unsure"], false) << e;
  }
}

// Each row: how a document may name a picture, and the picture it names.
struct Form {
  const char* text;
  const char* picture;
};

// Every form in the table must count as a use of its picture, so only unused.png is listed as
// surely unused. named.png appears only as a bare name, without its folder, and is listed with
// unsure set.
TEST(UnusedImages, EveryWayOfNamingAPictureIsAUse) {
  testing::TempHome home;
  fs::path root = home.path("tree");
  const std::string abs = (root / "notes/assets/abs.png").string();
  const std::vector<Form> forms = {
      {"![](assets/plain.png)", "plain.png"},
      {"![t](assets/titled.png \"title\")", "titled.png"},
      {"<img src=\"assets/quoted.png\">", "quoted.png"},
      {"![](assets/%E5%9B%BE%20a.png)", "图 a.png"},
      {"<img src=assets/unquoted.png>", "unquoted.png"},
      {"<IMG SRC=\"assets/upper.png\">", "upper.png"},
      {"![a [x] b](assets/brackets.png)", "brackets.png"},
      {"![logo][1]\n\n[1]: assets/refstyle.png", "refstyle.png"},
      {"![](<assets/my pic.png>)", "my pic.png"},
      {"![](assets/single.png 'title')", "single.png"},
      {"![](assets/paren.png (title))", "paren.png"},
      {"![](assets/esc\\_1.png)", "esc_1.png"},
      {"![](assets/&#101;ntity.png) ![](assets/h&#x65;x.png)", "entity.png"},
      {"[a link](assets/linked.png)", "linked.png"},
      {"<video poster=\"assets/poster.png\" src=\"v.mp4\"></video>", "poster.png"},
      {"<img srcset=\"assets/small.png 1x, assets/large.png 2x\">", "large.png"},
      {"<div style=\"background: url('assets/css.png')\">x</div>", "css.png"},
      {"![](./assets/dot.png)", "dot.png"},
      {"见 assets/text.png 一图", "text.png"},
      {"![](caf&eacute;.png) <img src=\"assets/caf&eacute;.png\">", "café.png"},
      {"<img src=\"assets\\back.png\">", "back.png"},
      {"![](ASSETS/Case.PNG)", "case.png"},
      {"```\n![](assets/in-code.png)\n```", "in-code.png"},
  };
  // abs.png is named by a file URL with the absolute path; hex.png and small.png are written below
  // because each row writes only one picture.
  std::string doc = "![](file://" + abs + ")\n";
  for (const Form& f : forms) {
    doc += f.text;
    doc += "\n\n";
    home.write(std::string("tree/notes/assets/") + f.picture, "p");
  }
  home.write("tree/notes/assets/abs.png", "p");
  home.write("tree/notes/assets/hex.png", "p");
  home.write("tree/notes/assets/small.png", "p");
  // The bare name "named.png" is the only mention of that picture.
  home.write("tree/notes/doc.md", doc + "named.png 出现过一次\n");
  home.write("tree/notes/assets/named.png", "n");
  home.write("tree/notes/assets/unused.png", "u");
  // A named reference this reading does not know could hide a picture's name, before its ending.
  home.write("tree/odd/doc.md", "![](assets/&zzz;.png)");
  home.write("tree/odd/assets/o.png", "o");
  home.write("tree/code/doc.md", "p = &a;\n\n![](assets/other.png)");
  home.write("tree/code/assets/c.png", "c");
  open_to_all(home);

  json reply = unused_as_nobody(root);
  ASSERT_TRUE(reply.is_array()) << reply;
  std::map<std::string, bool> listed;
  // Relative path mapped to the unsure flag, so both the listing and each entry's certainty are
  // checked.
  for (const auto& e : reply) listed[fs::path(e["path"].get<std::string>()).lexically_relative(root).string()] = e["unsure"];
  EXPECT_EQ(listed, (std::map<std::string, bool>{
                        {"notes/assets/named.png", true}, {"notes/assets/unused.png", false}, {"odd/assets/o.png", true},
                        {"code/assets/c.png", false}}));
}

// The only user of each picture is a document the walk cannot read, beside one it can.
TEST(UnusedImages, AnUnreadableNeighbourKeepsItsFolderOffTheList) {
  // Each neighbour folder gets a readable document with no pictures and assets/p.png; the only
  // document naming p.png is unreadable in a different way per folder: a fifo, a dangling link, no
  // permissions, a raw-byte file name, a raw-byte folder name, or no permissions one level down.
  // Only control's picture is listed.
  testing::TempHome home;
  fs::path root = home.path("tree");
  const std::string ref = "![](assets/p.png)";
  auto neighbour = [&](const std::string& folder) {
    home.write("tree/" + folder + "/readable.md", "没有图片");
    home.write("tree/" + folder + "/assets/p.png", "p");
  };
  neighbour("fifo");
  ASSERT_EQ(::mkfifo((root / "fifo/doc.md").c_str(), 0644), 0);
  neighbour("dangling");
  fs::create_symlink("gone.md", root / "dangling/doc.md");
  neighbour("locked");
  home.write("tree/locked/doc.md", ref);
  neighbour("bytes");
  home.write("tree/bytes/\xff\xfe.md", ref);
  neighbour("folder");
  home.write("tree/folder/\xff/doc.md", "![](../assets/p.png)");
  neighbour("below");
  home.write("tree/below/sub/doc.md", "![](../assets/p.png)");
  home.write("tree/below/sub/other.md", "");
  neighbour("control");
  open_to_all(home);
  // Set after open_to_all, which would not change files anyway, so both documents stay unreadable
  // to the child.
  fs::permissions(root / "locked/doc.md", fs::perms::none);
  fs::permissions(root / "below/sub/doc.md", fs::perms::none);

  json reply = unused_as_nobody(root);
  ASSERT_TRUE(reply.is_array()) << reply;
  EXPECT_EQ(relative_paths(reply, root), (std::set<std::string>{"control/assets/p.png"}));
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
  // With no permissions the dropped child cannot list private, so the document inside stays
  // unknown.
  fs::permissions(root / "private", fs::perms::none);

  json reply = unused_as_nobody(root);
  // Restored right after the scan, before any assertion can end the test.
  fs::permissions(root / "private", fs::perms::all);
  // The reply is the cut-short text, the same one a walk over too many documents or levels gives,
  // and not an array.
  EXPECT_EQ(reply, "文件夹中的文档超过 5000 个或层级超过 8 层，无法确定哪些图片未被使用");
}

TEST(UnusedImages, AWalkCutShortGivesNoList) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_image_ref_commands);
  const std::string cut = "文件夹中的文档超过 5000 个或层级超过 8 层，无法确定哪些图片未被使用";
  std::string deep = "deep";
  // Nine "/d" parts put the deepest doc.md nine folders below deep.
  for (int i = 0; i < 9; ++i) deep += "/d";
  home.write(deep + "/doc.md", "![a](../assets/a.png)");
  home.write("deep/assets/b.png", "b");
  home.write("deep/doc.md", "");
  // Whatever the listing order, the third folder is reached past 5000 documents.
  home.write("many/assets/b.png", "b");
  for (const char* part : {"x1/", "x2/", "x3/"}) {
    // 3 × 2501 = 7503 documents; any two folders already hold 5002, so whichever folder is listed
    // third, the walk has passed 5000 when it gets there.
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
    // A text expectation means the call must fail with that text as its error.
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
