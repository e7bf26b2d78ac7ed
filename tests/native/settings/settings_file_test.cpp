/*
 * Covers reading and writing settings.json through SettingsApp and settings_file_bytes: the byte
 * format, a first start with no file, stored keys laid over defaults, and many kinds of unusable
 * file. Any unusable file answers the defaults and is left untouched at start. The first save puts
 * the file found at start into settings.json.bad before writing, and later saves leave that backup
 * alone. A failed write keeps the change in memory for the next save to carry.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "settings/defaults.h"
#include "settings/settings_file.h"
#include "settings_app.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::SettingsApp;

TEST(SettingsFile, IndentedSortedUnescapedWithoutFinalNewline) {
  // The non-ASCII theme checks that text is written as raw UTF-8 rather than escaped.
  json values = {{"theme", "夜"}, {"autoSave", true}, {"goals", json::object()}, {"recent", json::array()},
                 {"ai", {{"temperature", 0.7}, {"model", "m"}}}, {"fontSize", 16}};
  // Keys sort at every level, indentation is two spaces, empty containers print as {} and [], and
  // the text ends at the closing brace.
  EXPECT_EQ(settings_file_bytes(values),
            "{\n"
            "  \"ai\": {\n"
            "    \"model\": \"m\",\n"
            "    \"temperature\": 0.7\n"
            "  },\n"
            "  \"autoSave\": true,\n"
            "  \"fontSize\": 16,\n"
            "  \"goals\": {},\n"
            "  \"recent\": [],\n"
            "  \"theme\": \"夜\"\n"
            "}");
}

TEST(SettingsFile, FirstStartAnswersDefaultsAndWritesNothing) {
  SettingsApp app;
  app.start();
  json view = app.view();
  json expected = default_settings();
  for (const auto& [key, value] : expected.items()) {
    // ai and sync are skipped here and checked field by field below.
    if (key == "ai" || key == "sync") continue;
    EXPECT_EQ(view[key], value) << key;
  }
  // version and userData appear only in the view; the next test shows they are never stored.
  EXPECT_EQ(view["version"], "2.3.0");
  EXPECT_EQ(view["userData"], app.data_dir().string());
  EXPECT_EQ(view["ai"]["apiKey"], "");
  EXPECT_EQ(view["ai"]["model"], "deepseek-chat");
  EXPECT_EQ(view["sync"]["password"], "");
  EXPECT_EQ(view["sync"]["secretKey"], "");
  EXPECT_EQ(view["memoryOnlySecrets"], json::array());
  for (const char* hidden : {"aiKeyPlain", "aiKeyEnc", "syncSecretsPlain"}) EXPECT_FALSE(view.contains(hidden));
  // Answering defaults must not create even the data folder.
  EXPECT_FALSE(fs::exists(app.data_dir()));
}

TEST(SettingsFile, StoredKeysOverlayTheDefaults) {
  SettingsApp app;
  // aiKeyEnc is a hidden key and listSort an unknown one; a recent that is not a list is kept as
  // found.
  app.write_file(R"({"sync": {"url": "https://dav.example/"}, "recent": "old", "aiKeyEnc": "x", "listSort": "name"})");
  app.start();
  json view = app.view();
  EXPECT_EQ(view["sync"]["url"], "https://dav.example/");
  EXPECT_EQ(view["sync"]["remoteDir"], "Penlume");
  EXPECT_EQ(view["recent"], "old");
  EXPECT_EQ(view["listSort"], "name");
  EXPECT_FALSE(view.contains("aiKeyEnc"));

  // An empty patch still writes the whole file.
  app.set(json::object());
  json stored = app.file_json();
  EXPECT_EQ(stored["aiKeyEnc"], "x");  // kept as found, never shown
  EXPECT_FALSE(stored.contains("version"));
  EXPECT_FALSE(stored.contains("userData"));
  EXPECT_FALSE(stored.contains("memoryOnlySecrets"));
  EXPECT_EQ(stored["listSort"], "name");
}

TEST(SettingsFile, UnusableFileGivesDefaultsStaysAtStartAndIsKeptAtTheFirstSave) {
  // A JSON array, a bare number, cut-off text, a byte that is not UTF-8, and an empty file.
  const char* contents[] = {"[1, 2]", "42", "{\"theme\": \"night\",", "{\"theme\": \"\xFF\"}", ""};
  for (const char* bytes : contents) {
    SettingsApp app;
    app.write_file(bytes);
    fs::path bad = app.file();
    bad += ".bad";
    // A stale backup, which the first save must overwrite with the file found at start.
    std::ofstream(bad) << "an older backup";

    app.start();
    EXPECT_EQ(app.view()["theme"], "github") << bytes;
    EXPECT_EQ(app.file_bytes(), bytes) << "start must not rewrite the file";

    app.set({{"fontSize", 20}});
    EXPECT_EQ(testing::TempHome::read(bad), bytes);
    EXPECT_EQ(app.file_json()["fontSize"], 20);
    EXPECT_EQ(app.file_json()["theme"], "github");

    // Only the file found at start is the user's: later saves leave the backup alone.
    std::ofstream(bad) << "mine";
    app.call("save_session", {{"session", {{"tabs", json::array()}, {"active", 0}}}});
    EXPECT_EQ(testing::TempHome::read(bad), "mine");
  }
}

// Every later walk of the values recurses (merge, copy, write), so a deep file is broken.
TEST(SettingsFile, DeeplyNestedFileGivesDefaultsAndIsKeptAtTheFirstSave) {
  // Each depth is too deep to use; 512 is the smallest tried.
  for (std::size_t depth : {1000000u, 100000u, 10000u, 512u}) {
    SettingsApp app;
    // depth opening brackets followed by as many closing ones, inside an otherwise valid object.
    std::string bytes = "{\"theme\": \"night\", \"x\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
    app.write_file(bytes);
    app.start();
    EXPECT_EQ(app.view()["theme"], "github") << depth;
    app.set({{"fontSize", 20}});
    fs::path bad = app.file();
    bad += ".bad";
    // EXPECT_TRUE on == keeps strings up to a megabyte long out of the failure message.
    EXPECT_TRUE(testing::TempHome::read(bad) == bytes) << depth;
    EXPECT_EQ(app.file_json()["fontSize"], 20) << depth;
  }
}

// Far larger than any settings this program writes: never held in memory, moved aside whole.
TEST(SettingsFile, AHugeFileGivesDefaultsAndIsMovedAsideAtTheFirstSave) {
  SettingsApp app;
  app.write_file("{\"theme\": \"night\"}");
  // 2ll << 30 is 2 GiB; truncate extends the file with a hole, so no disk blocks are used.
  ASSERT_EQ(::truncate(app.file().c_str(), 2ll << 30), 0);  // sparse: no room taken
  app.start();
  EXPECT_EQ(app.view()["theme"], "github");
  app.set({{"fontSize", 20}});
  fs::path bad = app.file();
  bad += ".bad";
  // The backup has every byte of the 2 GiB file.
  EXPECT_EQ(fs::file_size(bad), 2ull << 30);
  EXPECT_EQ(app.file_json()["fontSize"], 20);
}

TEST(SettingsFile, AFifoInPlaceOfTheFileGivesDefaultsWithoutWaiting) {
  SettingsApp app;
  fs::create_directories(app.data_dir());
  // Opening a FIFO for reading blocks until a writer appears, so the load must not wait on it.
  ASSERT_EQ(::mkfifo(app.file().c_str(), 0600), 0);
  app.start();
  EXPECT_EQ(app.view()["theme"], "github");
}

TEST(SettingsFile, WriteFailureKeepsTheChangeInMemory) {
  SettingsApp app;
  app.start();
  fs::create_directories(app.file());  // a folder where the file belongs: every write fails
  EXPECT_EQ(app.set({{"theme", "night"}})["theme"], "night");
  EXPECT_EQ(app.view()["theme"], "night");
  // Once the folder is gone, the next save writes the change that was kept in memory.
  fs::remove(app.file());
  app.set(json::object());
  EXPECT_EQ(app.file_json()["theme"], "night");
}

}  // namespace
}  // namespace penlume
