/*
 * Tests the draft commands draft_save, draft_clear and draft_remove through a CommandRunner that
 * registers only them, and checks the folder with list_drafts and draft_path. The tests cover sort
 * order, files that are skipped and kept, how ids map to file names, partial failures and bad
 * arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fileio/draft_store.h"
#include "main/command_groups.h"
#include "support/command_runner.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

struct DraftCommands : testing::CommandRunner {
  // Only draft commands are registered, rooted at the given data folder.
  explicit DraftCommands(const fs::path& data) : CommandRunner(data, register_draft_commands) {}
};

struct Drafts : ::testing::Test {
  TempHome home;
  DraftCommands cmds{home.path("data")};
  fs::path dir = home.path("data/drafts");

  // "?" marks a listed draft that has no id key.
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const json& d : list_drafts(dir)) ids.push_back(d.value("id", "?"));
    return ids;
  }
};

TEST_F(Drafts, SavedDraftsComeBackSortedByOrder) {
  // The numeric id and the bare string are not saved, so six of the eight entries reach disk.
  json list = json::parse(R"([
    {"id": "two", "order": 2, "content": "b", "filePath": null, "time": 1},
    {"id": "none", "content": "x"},
    {"id": "frac", "order": 2.5},
    {"id": "huge", "order": 18446744073709551615},
    {"id": "neg", "order": -3},
    {"id": "one", "order": 1, "saved": "s", "encoding": "gb18030", "eol": "crlf", "bom": true},
    {"id": 7, "order": 0},
    "not a draft"
  ])");
  EXPECT_EQ(cmds.call("draft_save", {{"list", list}}), "null");

  auto ids = listed_ids();
  ASSERT_EQ(ids.size(), 6u);
  // -3 is the lowest order, so it sorts first.
  EXPECT_EQ(ids.front(), "neg");
  // Missing, fractional and out-of-range orders all count as 0.
  EXPECT_EQ(std::set<std::string>(ids.begin() + 1, ids.begin() + 4), (std::set<std::string>{"none", "frac", "huge"}));
  EXPECT_EQ(ids[4], "one");
  EXPECT_EQ(ids[5], "two");

  std::string one = TempHome::read(dir / "one.json");
  json parsed = json::parse(one);
  // The file must equal its compact re-dump, which sorts keys by byte order.
  EXPECT_EQ(one, parsed.dump());  // compact, keys in byte order
  EXPECT_EQ(parsed["encoding"], "gb18030");
  EXPECT_EQ(parsed["bom"], true);
  // The stored time is greater than the 1 that was sent, so the saved draft does not keep that
  // value.
  EXPECT_GT(json::parse(TempHome::read(dir / "two.json"))["time"].get<std::uint64_t>(), 1u);
  // Exactly six files, so no temporary file survives the save.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 6);
}

TEST_F(Drafts, DamagedFilesAreSkippedAndNeverRemoved) {
  // 100000 levels of nesting must be skipped like any unparseable file.
  const std::string deep = "{\"id\":\"deep\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::pair<const char*, std::string> files[] = {
      {"bad.json", "{not json"},
      {"deep.json", deep},
      {"latin.json", "{\"id\":\"\xE9t\xE9\"}"},
      {".ok.json.penlume-12-34.tmp", "{\"id\":\"ok\"}"},  // a crash's leftover
      {"note.txt", "{\"id\":\"txt\"}"},
      {"noid.json", "{\"order\":-1}"},
      {"ok.json", "{\"id\":\"ok\"}"},
  };
  for (const auto& [name, bytes] : files) home.write("data/drafts/" + std::string(name), bytes);
  fs::create_directories(dir / "folder.json");

  // Only noid.json, order -1, and ok.json are listed. The rest are unparseable, not valid UTF-8,
  // not named .json, or a folder.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"?", "ok"}));
  // An empty keep list clears every listed draft, which here is only ok.json; skipped files stay
  // on disk.
  EXPECT_EQ(cmds.call("draft_clear", {{"keep", json::array()}}), "null");
  EXPECT_FALSE(fs::exists(dir / "ok.json"));
  for (const auto& [name, _] : files) {
    if (std::string(name) != "ok.json") {
      EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
  }
}

TEST_F(Drafts, ClearKeepsListedIdsAndRemoveDeletesOne) {
  cmds.call("draft_save", {{"list", json::parse(R"([{"id":"a","order":1},{"id":"b","order":2},{"id":"c","order":3},{"id":"d","order":4}])")}});
  // Keep matching is case-sensitive, so "B" does not keep "b"; only a, b, c and d exist, so b and
  // d remain.
  cmds.call("draft_clear", {{"keep", {"b", "d", "B"}}});
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(cmds.call("draft_remove", {{"id", "b"}}), "null");
  // Removing an id that was never saved still answers null.
  EXPECT_EQ(cmds.call("draft_remove", {{"id", "never-saved"}}), "null");
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"d"}));
}

TEST_F(Drafts, IdsThatCleanAlikeKeepTheirOwnFiles) {
  // These ids could map to one file name if reduced to plain characters; each must keep its own
  // file inside dir, including the empty id and "../../ab".
  const std::vector<std::string> ids{"ab", "a b", "a/b", "a.b", "", "日本", "../../ab"};
  json list = json::array();
  for (std::size_t i = 0; i < ids.size(); ++i) list.push_back({{"id", ids[i]}, {"order", i}});
  cmds.call("draft_save", {{"list", list}});

  EXPECT_EQ(listed_ids(), ids);
  EXPECT_EQ(draft_path(dir, "ab"), dir / "ab.json");
  EXPECT_EQ(draft_path(dir, "tab-1_x"), dir / "tab-1_x.json");
  for (const auto& id : ids) EXPECT_EQ(draft_path(dir, id).parent_path(), dir) << id;
  cmds.call("draft_remove", {{"id", "a b"}});
  EXPECT_EQ(listed_ids().size(), ids.size() - 1);
  // Removing "a b" must not touch the plain "ab" draft's file.
  EXPECT_TRUE(fs::exists(dir / "ab.json"));
}

TEST_F(Drafts, IdsOfAnyLengthSaveAndRemove) {
  // Ids of up to 4000 characters, one holding a slash, must still save, list and remove.
  const std::vector<std::string> ids{std::string(200, 'a'), std::string(250, 'b'), std::string(4000, 'c'),
                                     std::string(300, 'd') + "/x"};
  json list = json::array();
  for (std::size_t i = 0; i < ids.size(); ++i) list.push_back({{"id", ids[i]}, {"order", i}});
  EXPECT_EQ(cmds.call("draft_save", {{"list", list}}), "null");
  EXPECT_EQ(listed_ids(), ids);
  EXPECT_EQ(draft_path(dir, ids[0]), dir / (ids[0] + ".json")) << "a plain id that fits names its file";

  for (const auto& id : ids) cmds.call("draft_remove", {{"id", id}});
  EXPECT_TRUE(listed_ids().empty());
}

TEST_F(Drafts, FailedWritesRejectAfterWritingTheRest) {
  // A folder named blocked.json makes that one write fail with EISDIR while fine is still written,
  // and the save is rejected afterwards.
  fs::create_directories(dir / "blocked.json");
  try {
    cmds.call("draft_save", {{"list", json::parse(R"([{"id":"blocked"},{"id":"fine"}])")}});
    ADD_FAILURE() << "a lost draft was answered as saved";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "草稿保存失败：Is a directory (os error 21)");
  }
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"fine"});

  TempHome other;
  // With the drafts path a regular file, both writes fail and the message counts them.
  other.write("data/drafts", "a file where the folder should be");
  DraftCommands blocked(other.path("data"));
  try {
    blocked.call("draft_save", {{"list", json::parse(R"([{"id":"a"},{"id":"b"}])")}});
    ADD_FAILURE() << "lost drafts were answered as saved";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "有 2 个草稿保存失败：Not a directory (os error 20)");
  }
}

TEST_F(Drafts, ArgumentsAndEmptyFolder) {
  EXPECT_TRUE(list_drafts(dir).empty());
  // Saving an empty list creates no drafts folder.
  EXPECT_EQ(cmds.call("draft_save", {{"list", json::array()}}), "null");
  EXPECT_FALSE(fs::exists(dir));
  // A list given as an object, or keep given as a string, is rejected.
  EXPECT_THROW(cmds.call("draft_save", {{"list", json::object()}}), CommandError);
  EXPECT_THROW(cmds.call("draft_clear", {{"keep", "a"}}), CommandError);
}

}  // namespace
}  // namespace penlume
