/*
 * Tests search_folder through a CommandRunner: per-line match rules, snippet trimming, per-file
 * and running caps, titles, walk order, size and file-type limits, and bad input. The SearchFolder
 * fixture gives each use a fresh temporary home with a "w" folder to search. records flattens a
 * reply into strings, so a whole result compares in one expectation.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "main/command_groups.h"
#include "support/command_runner.h"
#include "support/temp_home.h"
#include "workspace/file_walks.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// home is declared first so it exists before run and dir, which call home.path.
struct SearchFolder {
  TempHome home;
  testing::CommandRunner run{home.path("data"), register_search_commands};
  fs::path dir = home.path("w");

  // The folder exists even when a case writes nothing into it.
  SearchFolder() { fs::create_directories(dir); }
  void put(const std::string& rel, const std::string& bytes) const { home.write("w/" + rel, bytes); }
  json search(json opts) { return json::parse(run.call("search_folder", json{{"dir", dir.string()}, {"opts", opts}})); }
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One line per record: "name:line:col:len:offset:text".
std::vector<std::string> records(const json& reply) {
  // Records keep the reply's file and match order.
  std::vector<std::string> out;
  for (const auto& f : reply["files"])
    for (const auto& m : f["matches"])
      out.push_back(f["name"].get<std::string>() + ":" + m["line"].dump() + ":" + m["col"].dump() + ":" +
                    m["len"].dump() + ":" + m["offset"].dump() + ":" + m["text"].get<std::string>());
  return out;
}

TEST(SearchFolder, MatchRulesOnePerLine) {
  // In the long lead-in case, "hit" is at column 40, but the snippet is "…" plus the last 30
  // digits, so its offset is 1 + 30 = 31.
  const std::string forty = repeat("0123456789", 4);
  // The expected records show these rules. A plain query is neither trimmed nor a regex. Only the
  // first match per line counts ("x ab ab ab" gives column 2). Columns count code points (an emoji
  // is one). Empty matches are skipped, moving one character at a time (x* finds x at column 2
  // after "éé"). Anchors work per line. 猫, _ and digits count as word characters for wholeWord,
  // while 。 does not.
  struct Case {
    const char* what;
    std::string doc;
    json opts;
    std::vector<std::string> expected;
  } cases[] = {
      {"empty query", "anything\n", {{"query", ""}}, {}},
      {"one space", "ab\na b\n", {{"query", " "}}, {"d.md:1:1:1:1:a b"}},
      {"literal dot", "axb\na.b\n", {{"query", "a.b"}}, {"d.md:1:0:3:0:a.b"}},
      {"regex dot", "axb\na.b\n", {{"query", "a.b"}, {"regex", true}}, {"d.md:0:0:3:0:axb", "d.md:1:0:3:0:a.b"}},
      {"case ignored", "word\nWORD\nWord\n", {{"query", "Word"}}, {"d.md:0:0:4:0:word", "d.md:1:0:4:0:WORD", "d.md:2:0:4:0:Word"}},
      {"case kept", "word\nWord\n", {{"query", "Word"}, {"caseSensitive", true}}, {"d.md:1:0:4:0:Word"}},
      {"non-ASCII case", "ΣΟΦΊΑ\nσοφία\n", {{"query", "Σοφία"}}, {"d.md:0:0:5:0:ΣΟΦΊΑ", "d.md:1:0:5:0:σοφία"}},
      {"whole words",
       "a cat sat\nconcatenate\ncat_food\ncat\n猫cat\ncat。\ncat1\nconcat cat\n",
       {{"query", "cat"}, {"wholeWord", true}},
       {"d.md:0:2:3:2:a cat sat", "d.md:3:0:3:0:cat", "d.md:5:0:3:0:cat。", "d.md:7:7:3:7:concat cat"}},
      {"first of three", "x ab ab ab\n", {{"query", "ab"}}, {"d.md:0:2:2:2:x ab ab ab"}},
      {"long lead-in", forty + "hit tail\n", {{"query", "hit"}}, {"d.md:0:40:3:31:…" + forty.substr(10) + "hit tail"}},
      {"emoji counts once", "😀x😀hit😀\n", {{"query", "hit"}}, {"d.md:0:3:3:3:😀x😀hit😀"}},
      {"empty matches give nothing", "abc\n\n", {{"query", "^"}, {"regex", true}}, {}},
      {"x* steps by character", "ééx\n", {{"query", "x*"}, {"regex", true}}, {"d.md:0:2:1:2:ééx"}},
      {"per line anchors", "a1\nb1\n", {{"query", "^b\\d$"}, {"regex", true}}, {"d.md:1:0:2:0:b1"}},
      {"text anchors per line", "a1\nb1\n", {{"query", "\\Ab1\\z"}, {"regex", true}}, {"d.md:1:0:2:0:b1"}},
      {"no match across lines", "ab\ncd\n", {{"query", "b\\s*c"}, {"regex", true}}, {}},
      {"GB18030 decoded", "\xD6\xD0\xCE\xC4 ok\n", {{"query", "文 o"}}, {"d.md:0:1:3:1:中文 ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture per case keeps files from one case out of the next.
    SearchFolder f;
    f.put("d.md", c.doc);
    json reply = f.search(c.opts);
    EXPECT_EQ(records(reply), c.expected);
    // No cap is reached here, so total equals the record count.
    EXPECT_EQ(reply["total"], c.expected.size());
  }
}

TEST(SearchFolder, SnippetsCapsAndTitles) {
  SearchFolder f;
  std::string long_match = repeat("m", 200);
  f.put("long.md", repeat("z", 500) + "\n" + repeat("p", 10) + long_match + "\n");
  f.put("many.md", "---\n# In front\n---\n" + repeat("hit\n", 250));
  f.put("sub/plain.md", "hit\n");
  json reply = f.search({{"query", "m{200}|z"}, {"regex", true}});
  ASSERT_EQ(reply["files"].size(), 1u);
  const json& m = reply["files"][0]["matches"];
  // The snippet is capped at 160 characters.
  EXPECT_EQ(m[0]["text"].get<std::string>(), repeat("z", 160));
  EXPECT_EQ(m[1]["len"], 200);
  // len stays 200, while the text keeps the 10-character lead-in plus 150 m's = 160 characters,
  // cutting the match.
  EXPECT_EQ(m[1]["text"].get<std::string>(), repeat("p", 10) + repeat("m", 150));

  reply = f.search({{"query", "hit"}});
  std::map<std::string, json> by_name;
  for (const auto& file : reply["files"]) by_name[file["name"]] = file;
  // 250 hit lines give only 200 matches.
  EXPECT_EQ(by_name["many.md"]["matches"].size(), 200u);
  // The heading inside the leading --- block supplies the title.
  EXPECT_EQ(by_name["many.md"]["title"], "In front");
  // With no heading, the title falls back to the file name.
  EXPECT_EQ(by_name["plain.md"]["title"], "plain.md");
  EXPECT_EQ(by_name["plain.md"]["path"], (f.dir / "sub/plain.md").string());
  // 200 from many.md plus 1 from plain.md: the total counts only kept matches, not the 250 hit
  // lines.
  EXPECT_EQ(reply["total"], 201);
}

TEST(SearchFolder, RunningTotalKeepsWalkOrder) {
  SearchFolder f;
  // 25 files of 150 hits would give 3750.
  for (int i = 0; i < 25; ++i) f.put(std::to_string(i) + ".md", repeat("hit\n", 150));
  std::vector<std::string> walk;
  walk_markdown_files(f.dir.string(), [&](const std::string& p) { walk.push_back(p); });
  json reply = f.search({{"query", "hit"}});
  // The reply stops at 20 files, and 20 × 150 = 3000, so the kept files must be the first 20 in
  // walk_markdown_files order.
  EXPECT_EQ(reply["total"], 3000);
  ASSERT_EQ(reply["files"].size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(reply["files"][i]["path"], walk[i]);
}

TEST(SearchFolder, ReadsOnlyRegularFilesUpToTheLimit) {
  SearchFolder f;
  // Exactly 8388608 bytes is kept; the next file, one byte larger, is skipped.
  f.put("at-limit.md", repeat("x", 8388608 - 3) + "hit");
  f.put("over-limit.md", repeat("x", 8388609 - 3) + "hit");
  f.put("ok.md", "hit\n");
  // A FIFO with no writer and a link to the endless /dev/zero are not regular files, and neither
  // may appear.
  ASSERT_EQ(::mkfifo((f.dir / "fifo.md").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", f.dir / "zero.md");
  json reply = f.search({{"query", "hit"}});
  std::set<std::string> names;
  for (const auto& file : reply["files"]) names.insert(file["name"]);
  EXPECT_EQ(names, (std::set<std::string>{"at-limit.md", "ok.md"}));
}

TEST(SearchFolder, BadPatternsAndBadOptions) {
  SearchFolder f;
  f.put("d.md", "(\n");
  // Quiet options stop RE2 logging while the expected message is built.
  RE2::Options quiet;
  quiet.set_log_errors(false);
  // A bad regex is answered, not thrown: the reply holds a message carrying RE2's error, no files
  // and total 0.
  EXPECT_EQ(f.search({{"query", "("}, {"regex", true}}),
            (json{{"error", "正则表达式有误：" + RE2("(", quiet).error()}, {"files", json::array()}, {"total", 0}}));
  EXPECT_EQ(f.search({{"query", "("}})["total"], 1);
  // A three-element array is accepted in place of the object, and "(" stays literal.
  EXPECT_EQ(f.search(json::array({"(", false, true}))["total"], 1);

  // Each malformed opts must throw a CommandError that names the argument and the command.
  struct Bad {
    json opts;
    std::string reason;
  } bad[] = {
      {json::object(), "missing field `query`"},
      {{{"query", "a"}, {"regex", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
      {"a", "invalid type: string \"a\", expected struct SearchOpts"},
      {json::array(), "invalid length 0, expected struct SearchOpts with 4 elements"},
  };
  for (const auto& b : bad) {
    try {
      f.search(b.opts);
      ADD_FAILURE() << "accepted " << b.opts.dump();
    } catch (const CommandError& e) {
      EXPECT_EQ(e.what(), "invalid args `opts` for command `search_folder`: " + b.reason);
    }
  }
}

}  // namespace
}  // namespace penlume
