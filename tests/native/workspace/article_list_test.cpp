/*
 * Tests scan_article, which reads the head of one document into a card (title, excerpt, name,
 * size), and the list_articles command, which walks a folder and answers cards newest first. Files
 * are written into a TempHome, and the cards are compared field by field or by their names.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "support/temp_home.h"
#include "workspace/article_card.h"
#include "workspace_app.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

// "no heading: the name" gets "doc" from doc.md. In the 4096 case, "x" sits at byte 4094 and 中
// spans bytes 4095 to 4097, so the cut falls inside 中 and leaves only "x". The last case keeps 50
// + 1 + 69 = 120 characters of text, far fewer than 120 × 3 bytes.
TEST(ArticleCard, TitleAndExcerptFromTheDocumentsHead) {
  testing::TempHome home;
  struct Case {
    const char* what;
    std::string bytes;
    std::string title, excerpt;
  } cases[] = {
      {"byte-order mark and front matter", "\xEF\xBB\xBF---\ntitle: x\n---\n\n\n# Real\nBody text\n", "Real",
       "Body text"},
      {"emphasis leaves the title", "intro\n## **Bold** _title_ `x`  \n", "Bold title x", "intro"},
      {"a bare # takes the next line", "#\nNext line\n", "Next line", "Next line"},
      {"no heading: the name", "just text", "doc", "just text"},
      {"headings, rules, tables, images and tags give no excerpt",
       "# T\n---\n| a | b |\n|---|---|\n![p](p.png)\n<div>\n[TOC]\n~~~\n", "T", ""},
      {"fences go, code stays", "```js\nprint(a)\n```\n", "doc", "print(a)"},
      {"marks and links", "> **see** ![x](a.png) and [text](http://a?b=c) ~~gone~~ ==hi==", "doc",
       "see !x and text gone hi"},
      {"a formula keeps its marks, a lone dollar does not", "**Energy** $E=mc^2$ and $a_1$, for $5 **only**", "doc",
       "Energy $E=mc^2$ and $a_1$, for $5 only"},
      {"a line of marks leaves an empty piece", "one\n***\ntwo", "doc", "one  two"},
      {"ideographic spaces are white space", "\u3000\u3000段落\u3000\n#\u3000标题\u3000", "标题", "段落"},
      {"an invalid byte elsewhere is replaced", "a\xff" "b", "doc", "a\uFFFDb"},
      {"cut inside a three-byte character at 4096 bytes", std::string(4094, '\n') + "x中" + std::string(900, 'y'),
       "doc", "x"},
      {"120 characters", std::string(200, 'a') + "\n" + std::string(50, 'b'), "doc", std::string(120, 'a')},
      {"120 characters, not bytes", std::string(50, 'a') + "\n" + [] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += "中";
         return s;
       }(),
       "doc", std::string(50, 'a') + " " + [] {
         std::string s;
         for (int i = 0; i < 69; ++i) s += "中";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    // Every case rewrites the same doc.md; size is the byte count of the whole file, not of the
    // head that was read.
    json card = scan_article(home.write("doc.md", c.bytes).string());
    EXPECT_EQ(card["title"], c.title) << c.what;
    EXPECT_EQ(card["excerpt"], c.excerpt) << c.what;
    EXPECT_EQ(card["size"], c.bytes.size()) << c.what;
  }
}

// Only the document endings are removed, whatever their case; an inner dot such as the one in
// "a.b.md" stays.
TEST(ArticleCard, NameLosesOnlyItsMarkdownEnding) {
  testing::TempHome home;
  for (auto [file, name] : {std::pair{"Notes.MD", "Notes"}, {"a.b.md", "a.b"}, {"x.markdown", "x"}, {"t.TxT", "t"}})
    EXPECT_EQ(scan_article(home.write(file, "").string())["name"], name) << file;
}

// Sets both atime and mtime in whole seconds; AT_SYMLINK_NOFOLLOW applies them to the named entry
// itself.
void set_mtime_s(const fs::path& p, long seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> names_of(const json& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c["name"]);
  return out;
}

TEST(ListArticles, DocumentsBelowTheFolderNewestFirst) {
  testing::TempHome home;
  testing::WorkspaceApp app(home.path("data"));
  const fs::path r = home.path("notes");
  std::string deep = "notes";
  // Levels 1 to 10 get mtimes 1 to 10, yet only l1 to l8 are expected, so l9 and l10, nine and ten
  // folders down, stay unlisted.
  for (int level = 1; level <= 10; ++level) {
    deep += "/d" + std::to_string(level);
    set_mtime_s(home.write(deep + "/l" + std::to_string(level) + ".md", "x"), level);
  }
  set_mtime_s(home.write("notes/assets/in-assets.md", "x"), 100);
  set_mtime_s(home.write("notes/target.md", "# Linked"), 300);
  fs::create_symlink(r / "target.md", r / "link.md");
  // Dot folders and files, node_modules, __pycache__, a name that is not valid UTF-8 and a
  // non-document file must all be left out.
  for (const char* hidden : {".git/a.md", "node_modules/b.md", "__pycache__/c.md", ".d.md", "\xff.md", "e.png"})
    home.write("notes/" + std::string(hidden), "x");
  // A FIFO named like a document; it must be listed without its contents being waited on.
  ASSERT_EQ(::mkfifo((r / "pipe.md").c_str(), 0600), 0);
  set_mtime_s(r / "pipe.md", 200);

  // A reader that blocked on the FIFO would hold a pool thread for good.
  auto answer = std::async(std::launch::async, [&] { return app.call("list_articles", {{"dir", r.string()}}); });
  if (answer.wait_for(testing::kPatience) != std::future_status::ready) {
    ::close(::open((r / "pipe.md").c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "list_articles blocked on a FIFO";
  }
  json cards = json::parse(answer.get());
  std::vector<std::string> names = names_of(cards);
  // 12 = link and target, pipe, in-assets, and l1 to l8.
  ASSERT_EQ(names.size(), 12u);
  // link and target share a time; their order is the listing's.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2), (std::set<std::string>{"link", "target"}));
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
            (std::vector<std::string>{"pipe", "in-assets", "l8", "l7", "l6", "l5", "l4", "l3", "l2", "l1"}));
  json pipe = cards[2];
  // mtime is in milliseconds (200 s becomes 200000); the empty FIFO gives size 0, no excerpt, and
  // its name as title.
  EXPECT_EQ(pipe, (json{{"excerpt", ""}, {"mtime", 200000}, {"name", "pipe"}, {"path", (r / "pipe.md").string()},
                        {"size", 0}, {"title", "pipe"}}));
  // The link's card reads the target, so both of the first two cards carry "Linked".
  EXPECT_EQ(cards[0]["title"], "Linked");
  // A path to a file, or to a folder that does not exist, answers an empty array.
  EXPECT_EQ(app.call("list_articles", {{"dir", (r / "target.md").string()}}), "[]");
  EXPECT_EQ(app.call("list_articles", {{"dir", home.path("missing").string()}}), "[]");
}

TEST(ListArticles, KeepsTheFirstTwoThousandDocuments) {
  testing::TempHome home;
  testing::WorkspaceApp app(home.path("data"));
  // 2001 documents are written, and 2000 must come back.
  for (int i = 0; i < 2001; ++i) home.write("many/n" + std::to_string(i) + ".md", "x");
  EXPECT_EQ(json::parse(app.call("list_articles", {{"dir", home.path("many").string()}})).size(), 2000u);
}

}  // namespace
}  // namespace penlume
