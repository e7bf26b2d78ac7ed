/*
 * Checks the path helpers in a TempHome: picking document paths from command-line arguments, exact
 * path keys, millisecond mtimes, file stems, percent encoding and Markdown name endings.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include "main/paths.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

TEST(PathsFromArgs, KeepsExistingMarkdownFilesOnly) {
  testing::TempHome home;
  home.write("README.MD", "x");
  home.write("a.md", "x");
  home.write("notes.txt", "x");
  home.write("image.png", "x");
  fs::create_directories(home.path("notes.md"));
  std::string root = home.root().string();

  EXPECT_TRUE(paths_from_args({}).empty());
  // The first argument is the program and is never taken.
  EXPECT_TRUE(paths_from_args({"penlume"}).empty());
  auto got = paths_from_args({"penlume", "-", "--flag", "", root + "/README.MD", root + "/notes.md",
                              root + "/image.png", root + "/missing.md", "a.md", root + "/notes.txt",
                              "a.md"},
                             home.root());
  // Options, empty strings, folders, images and missing files drop out. .txt counts as a document,
  // relative names resolve against home.root(), and a repeated name stays repeated.
  std::vector<std::string> want{root + "/README.MD", root + "/a.md", root + "/notes.txt", root + "/a.md"};
  EXPECT_EQ(got, want);
}

TEST(PathsFromArgs, OneDocumentSpelledWithDotSegmentsGivesOnePath) {
  testing::TempHome home;
  home.write("d/a.md", "x");
  fs::create_directories(home.path("d/sub"));
  std::string d = home.root().string() + "/d";
  auto got = paths_from_args({"penlume", "a.md", "./a.md", ".//a.md", "sub/../a.md", d + "/./a.md", d + "//a.md"}, d);
  std::vector<std::string> want(6, d + "/a.md");
  // "." segments and doubled slashes are removed, but "sub/.." stays as written.
  want[3] = d + "/sub/../a.md";
  EXPECT_EQ(got, want);
}

TEST(PathKey, IsExactOnLinux) {
  EXPECT_NE(path_key("/Docs/A.md"), path_key("/docs/a.md"));
  EXPECT_EQ(path_key("/docs/a.md"), path_key("/docs/a.md"));
  // A byte that is not UTF-8 becomes the replacement character U+FFFD in the key.
  EXPECT_EQ(path_key(fs::path("/d/\xFF.md")), "/d/\xEF\xBF\xBD.md");
}

TEST(FileMtimeMs, ReadsMillisecondsOrZero) {
  testing::TempHome home;
  fs::path f = home.write("t.md", "x");
  struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  // 1700000000 s plus 123456789 ns gives 1700000000123 ms; the sub-millisecond part is dropped,
  // not rounded.
  EXPECT_EQ(file_mtime_ms(f), 1700000000123u);
  EXPECT_EQ(file_mtime_ms(home.path("nope.md")), 0u);
}

TEST(FileStemString, Cases) {
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {{"/a/b/report.final.md", "report.final"}, {"/a/.hidden", ".hidden"}, {"/a/..", ".."},
               {"/", ""}, {"/a/noext", "noext"}, {"", ""}};
  // Only the last ending is cut. A leading dot belongs to the name, and "..", "/" and "" have no
  // ending to cut.
  for (const auto& c : cases) EXPECT_EQ(file_stem_string(c.path), c.stem) << c.path;
}

TEST(PercentEncode, KeepsOnlyLettersAndDigits) {
  // Every byte except ASCII letters and digits becomes %XX in upper-case hex, so a three-byte
  // character gives three escapes.
  EXPECT_EQ(percent_encode("a b/c.md"), "a%20b%2Fc%2Emd");
  EXPECT_EQ(percent_encode("x-_~"), "x%2D%5F%7E");
  EXPECT_EQ(percent_encode("你"), "%E4%BD%A0");
}

TEST(MarkdownName, AnyLetterCase) {
  for (const char* yes : {"a.md", "B.MARKDOWN", "c.Mdown", "d.mkd", "e.TXT"}) EXPECT_TRUE(is_markdown_name(yes));
  // The ending must follow a dot and come last, so "md" alone and "a.md.bak" fail.
  for (const char* no : {"a.mdx", "md", "a.md.bak", "a.text"}) EXPECT_FALSE(is_markdown_name(no));
}

}  // namespace
}  // namespace penlume
