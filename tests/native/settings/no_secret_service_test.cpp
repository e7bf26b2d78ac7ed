/*
 * Runs the settings commands in the launcher's no-Secret-Service mode, where every store call
 * fails. Secrets set through set_settings then stay in memory, are listed in memoryOnlySecrets by
 * dotted name, and never reach settings.json. Plain copies found in the file are shown and kept on
 * later saves. restart() reloads from the file, so anything held only in memory is gone after it.
 */
#include <gtest/gtest.h>

#include "platform/secret_store.h"
#include "settings_app.h"

namespace penlume {
namespace {
using testing::SettingsApp;

// No session bus at all: every store fails, so secrets live in memory and plain copies stay.
class NoSecretService : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp skips the test body, since these expectations hold only without a
  // store.
  void SetUp() override { testing::expect_secret_service("none"); }
};

// A failed store reads as nullopt, not as an empty string, and writes and erases report false.
TEST_F(NoSecretService, StoreCallsFailFast) {
  EXPECT_EQ(secret_read("ai-api-key"), std::nullopt);
  EXPECT_FALSE(secret_write("ai-api-key", "k"));
  EXPECT_FALSE(secret_erase("ai-api-key"));
}

TEST_F(NoSecretService, RefusedSecretsWorkFromMemoryAreNamedAndNeverWritten) {
  SettingsApp app;
  app.start();
  // secretKey is set empty here, so it is not named: only non-empty secrets held in memory are
  // listed.
  json view = app.set({{"ai", {{"apiKey", "sk-mem-1"}}}, {"sync", {{"password", "pw-mem-1"}, {"secretKey", ""}}}});
  EXPECT_EQ(view["ai"]["apiKey"], "sk-mem-1");
  EXPECT_EQ(view["sync"]["password"], "pw-mem-1");
  EXPECT_EQ(view["memoryOnlySecrets"], json({"ai.apiKey", "sync.password"}));
  // The secret also reaches the shared Settings, read through with(), not just the view.
  EXPECT_EQ(app.state().settings.with([](Settings& s) { return s.ai_key; }), "sk-mem-1");
  // The raw bytes are searched, so a secret written under any key at all would fail the test.
  std::string bytes = app.file_bytes();
  EXPECT_EQ(bytes.find("sk-mem-1"), std::string::npos);
  EXPECT_EQ(bytes.find("pw-mem-1"), std::string::npos);
  EXPECT_EQ(bytes.find("memoryOnlySecrets"), std::string::npos);

  // Clearing a secret leaves nothing in memory to warn about.
  view = app.set({{"ai", {{"apiKey", ""}}}});
  // Clearing the key drops it from the list while the password stays named.
  EXPECT_EQ(view["memoryOnlySecrets"], json({"sync.password"}));

  // After a restart the memory-only password is lost, so it reads empty and nothing is named.
  app.restart();
  view = app.view();
  EXPECT_EQ(view["sync"]["password"], "");
  EXPECT_EQ(view["memoryOnlySecrets"], json::array());
}

TEST_F(NoSecretService, PlainCopiesAreUsedAndStayForALaterStart) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"aiKeyPlain": "plain-ai-1"})", "/ai/apiKey"},
      {R"({"syncSecretsPlain": {"password": "plain-pw-2"}})", "/sync/password"},
      {R"({"sync": {"password": "plain-pw-3"}})", "/sync/password"},
      {R"({"sync": {"secretKey": "plain-sk-4"}})", "/sync/secretKey"},
  };
  for (const auto& [file, ptr] : cases) {
    SettingsApp app;
    app.write_file(file);
    app.start();
    // flatten() turns each file into pointer-to-value pairs; every case has exactly one, so
    // begin() is its plain secret.
    const json places = json::parse(file).flatten();
    std::string secret = places.begin()->get<std::string>();
    EXPECT_EQ(app.view().at(json::json_pointer(ptr)), secret) << file;
    // save_session forces a write, after which each plain copy must still sit where it was found.
    app.call("save_session", {{"session", nullptr}});
    json stored = app.file_json();
    for (const auto& [place, value] : places.items())
      EXPECT_EQ(stored.at(json::json_pointer(place)), value) << file;
  }
}

TEST_F(NoSecretService, ResendingTheSyncObjectKeepsTheOnlyLastingCopy) {
  SettingsApp app;
  app.write_file(R"({"syncSecretsPlain": {"password": "plain-pw"}, "sync": {"secretKey": "plain-sk"}})");
  app.start();
  // The preferences send the whole sync object, secrets included, for any change inside it.
  json sync = app.view()["sync"];
  sync["url"] = "https://dav/";
  // Resending the unchanged secrets must not drop the plain copies, the only ones that survive the
  // restart.
  app.set({{"sync", sync}});
  app.restart();
  EXPECT_EQ(app.view()["sync"]["password"], "plain-pw");
  EXPECT_EQ(app.view()["sync"]["secretKey"], "plain-sk");
  EXPECT_EQ(app.view()["sync"]["url"], "https://dav/");

  // A new value replaces the old copy, and the new one is not written.
  app.set({{"sync", {{"password", "new-pw"}, {"secretKey", "new-sk"}}}});
  std::string bytes = app.file_bytes();
  // All four strings are checked against the raw bytes.
  for (const char* s : {"plain-pw", "plain-sk", "new-pw", "new-sk"}) EXPECT_EQ(bytes.find(s), std::string::npos) << s;
}

}  // namespace
}  // namespace penlume
