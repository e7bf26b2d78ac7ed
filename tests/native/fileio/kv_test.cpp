/*
 * Tests the named value store. kv_path turns a name into a JSON file under data/state, and the
 * kv_get and kv_set commands read and write compact JSON there through a CommandRunner. Unreadable
 * files read back as null without blocking, and a failed write rejects with the system's error
 * text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fileio/kv_store.h"
#include "main/command_groups.h"
#include "support/command_runner.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

struct KeyValues : ::testing::Test {
  TempHome home;
  fs::path data = home.path("data");
  testing::CommandRunner cmds{data, register_kv_commands};

  // Parses the command's JSON answer so tests compare values, not text.
  json get(const std::string& name) { return json::parse(cmds.call("kv_get", {{"name", name}})); }
  void set(const std::string& name, const json& value) {
    EXPECT_EQ(cmds.call("kv_set", {{"name", name}, {"value", value}}), "null");
  }
};

// Each '/', '\\' and NUL byte becomes '_', and ".json" is appended, so no name leaves data/state:
// ".." becomes "...json" and "" becomes ".json".
TEST_F(KeyValues, NamesBecomeFilesInsideTheStateFolder) {
  struct Case {
    std::string name;
    std::string file;
  } cases[] = {
      {"sync-last", "sync-last.json"},
      {"a/b", "a_b.json"},
      {"a\\b", "a_b.json"},
      {"..", "...json"},
      {"../../x", ".._.._x.json"},
      {"中文 ①Ⅻ", "中文_①Ⅻ.json"},
      {"", ".json"},
      {std::string("n\0ul", 4), "n_ul.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv_path(data, c.name), data / "state" / c.file) << c.name;
    set(c.name, {{"kept", c.name}});
    EXPECT_EQ(get(c.name), json({{"kept", c.name}})) << c.name;
  }
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(data)) files += e.is_regular_file();
  for (const auto& e : fs::directory_iterator(data)) EXPECT_EQ(e.path().filename(), "state");
  // Only "state" sits directly under data, and the file count is one below the cases, because
  // "a/b" and "a\\b" map to one file.
  EXPECT_EQ(files, std::size(cases) - 1);  // "a/b" and "a\b" share their file
}

// A name never set reads as null. Values are stored compact, with object keys in sorted order, and
// setting null writes the text "null" rather than removing the file.
TEST_F(KeyValues, ValuesComeBackAsStoredCompactWithKeysInOrder) {
  EXPECT_EQ(get("never"), nullptr);
  set("v", json::parse(R"({"b": [1, 2.5, "三"], "a": {"z": null, "y": true}})"));
  EXPECT_EQ(TempHome::read(data / "state" / "v.json"), R"({"a":{"y":true,"z":null},"b":[1,2.5,"三"]})");
  set("v", nullptr);
  EXPECT_EQ(TempHome::read(data / "state" / "v.json"), "null");
  EXPECT_EQ(get("v"), nullptr);
}

// A FIFO, truncated JSON, bytes that are not UTF-8, and a folder named like a record all read as
// null.
TEST_F(KeyValues, UnreadableFilesAnswerNullWithoutBlocking) {
  fs::create_directories(data / "state");
  ASSERT_EQ(::mkfifo((data / "state" / "x.json").c_str(), 0600), 0);
  EXPECT_EQ(get("x"), nullptr);  // a reader that opened the FIFO would wait here for ever
  home.write("data/state/broken.json", "{\"a\":");
  home.write("data/state/latin.json", "\"caf\xe9\"");
  fs::create_directories(data / "state" / "dir.json");
  for (const char* name : {"broken", "latin", "dir"}) EXPECT_EQ(get(name), nullptr) << name;
}

TEST_F(KeyValues, AFailedWriteRejectsWithTheSystemText) {
  // data is a regular file, so making data/state fails with ENOTDIR, which is os error 20.
  home.write("data", "a file where the folder should be");
  try {
    cmds.call("kv_set", {{"name", "n"}, {"value", 1}});
    ADD_FAILURE() << "kv_set wrote under a file";
  } catch (const CommandError& e) {
    EXPECT_NE(std::string(e.what()).find("(os error 20)"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace penlume
