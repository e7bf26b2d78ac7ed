#include <gtest/gtest.h>

#include "held_reader.h"
#include "platform/secret_store.h"
#include "empty_keyring.h"
#include "settings_app.h"

namespace penlume {
namespace {
using testing::HeldReader;
using testing::SettingsApp;

const json::json_pointer kAiKey("/ai/apiKey");
const json::json_pointer kPassword("/sync/password");
const json::json_pointer kSecretKey("/sync/secretKey");

bool holds_secrets(const json& view) {
  return view.contains(kAiKey) || view.contains(kPassword) || view.contains(kSecretKey);
}

// The store's answers are held back by the test; writes go to a fresh gnome-keyring.
using LateSecrets = testing::EmptyKeyring;

TEST_F(LateSecrets, OtherCommandsAnswerWhileTheStoreIsSilentAndTheSecretsFollow) {
  SettingsApp app;
  app.write_file(R"({"ai": {"model": "m"}, "sync": {"url": "u"}})");
  HeldReader store({{"ai-api-key", "sk-late"}, {"sync-password", "pw-late"}});
  app.start_loading(store.reader());
  store.wait_asked();

  json early = app.view();
  EXPECT_EQ(early["secretsLoading"], true);
  EXPECT_FALSE(holds_secrets(early)) << early.dump();
  EXPECT_EQ(early["ai"]["model"], "m");
  EXPECT_TRUE(app.call("save_session", {{"session", {{"docs", json::array()}}}}).ok);
  auto waiting = app.send("get_settings_once_loaded");
  EXPECT_FALSE(waiting->answered());

  store.release();
  json loaded = SettingsApp::answer_of(*waiting).value;
  EXPECT_EQ(loaded.at(kAiKey), "sk-late");
  EXPECT_EQ(loaded.at(kPassword), "pw-late");
  EXPECT_EQ(loaded.at(kSecretKey), "");
  EXPECT_FALSE(loaded.contains("secretsLoading"));
  EXPECT_EQ(app.view(), loaded);
  EXPECT_EQ(app.state().settings.with([](Settings& s) { return s.ai_key; }), "sk-late");
}

struct WriteDuringLoad {
  const char* name;
  const char* file;
  std::map<std::string, std::string> answers;  // what the store says, late
  json patch;                                  // sent while it is silent
  json::json_pointer place;
  const char* user;
  std::optional<std::string> kept;  // the view's value and the item afterwards (none: no item)
};

TEST_F(LateSecrets, ASecretSetDuringTheLoadIsNeitherLostNorOverwrittenByItsLateAnswer) {
  const WriteDuringLoad cases[] = {
      {"key over the store's old key", "{}", {{"ai-api-key", "sk-old"}, {"sync-password", "pw-other"}},
       {{"ai", {{"apiKey", "sk-new"}}}}, kAiKey, "ai-api-key", "sk-new"},
      {"key over a plain copy the load would move", R"({"aiKeyPlain": "plain-old"})", {},
       {{"ai", {{"apiKey", "sk-new"}}}}, kAiKey, "ai-api-key", "sk-new"},
      {"cleared password over the store's old one", "{}", {{"sync-password", "pw-old"}},
       {{"sync", {{"password", ""}}}}, kPassword, "sync-password", std::nullopt},
      {"secret key over one written by hand", R"({"sync": {"secretKey": "plain-sk"}})", {},
       {{"sync", {{"secretKey", "sk-new"}}}}, kSecretKey, "sync-secretKey", "sk-new"},
  };
  for (const auto& c : cases) {
    SetUp();
    SettingsApp app;
    app.write_file(c.file);
    HeldReader store(c.answers);
    app.start_loading(store.reader());
    store.wait_asked();
    json during = app.set(c.patch);
    EXPECT_FALSE(holds_secrets(during)) << c.name;
    // Not asked of the store while it is silent: the command thread would wait with it.
    if (c.kept) {
      EXPECT_EQ(secret_read(c.user), std::nullopt) << c.name;
    }

    store.release();
    app.finish_load();
    json view = app.view();
    EXPECT_EQ(view.at(c.place), c.kept.value_or("")) << c.name;
    EXPECT_EQ(secret_read(c.user), c.kept) << c.name;
    EXPECT_EQ(view["memoryOnlySecrets"], json::array()) << c.name;
    // The secrets nobody set still take the store's answer.
    if (c.place != kPassword && c.answers.count("sync-password")) {
      EXPECT_EQ(view.at(kPassword), c.answers.at("sync-password")) << c.name;
    }

    app.call("save_session", {{"session", nullptr}});
    std::string bytes = app.file_bytes();
    for (const char* old : {"plain-old", "plain-sk", "sk-new", "sk-old", "pw-old"})
      EXPECT_EQ(bytes.find(old), std::string::npos) << c.name << ": file holds " << old;
  }
}

// A store that owns its name and never answers is a failed one: nothing waits past the limit,
// and it is not asked again in this run, even once it wakes up.
TEST_F(LateSecrets, AStoreSilentPastTheLimitCountsAsFailedForTheRun) {
  SettingsApp app;
  app.write_file(R"({"aiKeyPlain": "plain-ai", "sync": {"password": "plain-pw"}})");
  {
    HeldReader store({{"ai-api-key", "sk-late"}, {"sync-password", "pw-late"}});
    app.start_loading(store.reader(), std::chrono::milliseconds(1));
    store.wait_asked();
    // Before the limit or after it, a key set now lives in memory, said so.
    app.set({{"ai", {{"apiKey", "sk-mem"}}}});
    app.finish_load();
    json view = app.view();
    EXPECT_FALSE(view.contains("secretsLoading"));
    EXPECT_EQ(view.at(kAiKey), "sk-mem");
    EXPECT_EQ(view.at(kPassword), "plain-pw");
    EXPECT_EQ(view["memoryOnlySecrets"], json({"ai.apiKey"}));
    EXPECT_EQ(app.call("get_settings_once_loaded").value, view);
    view = app.set({{"sync", {{"secretKey", "sk-mem-2"}}}});
    EXPECT_EQ(view["memoryOnlySecrets"], json({"ai.apiKey", "sync.secretKey"}));
  }
  EXPECT_EQ(app.view().at(kAiKey), "sk-mem");
  EXPECT_EQ(secret_read("ai-api-key"), std::nullopt);
  EXPECT_EQ(secret_read("sync-password"), std::nullopt);
  app.call("save_session", {{"session", nullptr}});
  json saved = app.file_json();
  EXPECT_EQ(saved["sync"]["password"], "plain-pw");
  // The new key replaced the old copy and lives in memory only.
  EXPECT_FALSE(saved.contains("aiKeyPlain"));
  EXPECT_EQ(app.file_bytes().find("sk-mem"), std::string::npos);
  EXPECT_EQ(secret_read("sync-secretKey"), std::nullopt);
}

// No session bus: the store fails, late.
class NoSecretServiceLoad : public ::testing::Test {
 protected:
  void SetUp() override { testing::expect_secret_service("none"); }
};

TEST_F(NoSecretServiceLoad, AFailedLoadUsesThePlainCopiesKeepsThemAndSaysNothing) {
  SettingsApp app;
  const char* file = R"({"aiKeyPlain": "plain-ai", "syncSecretsPlain": {"password": "plain-pw"}})";
  app.write_file(file);
  HeldReader store;
  ::testing::internal::CaptureStderr();
  app.start_loading(store.reader());
  store.wait_asked();
  // A save while the store is silent keeps the user's only lasting copies.
  app.set({{"theme", "night"}});
  json saved = app.file_json();
  EXPECT_EQ(saved["aiKeyPlain"], "plain-ai");
  EXPECT_EQ(saved["syncSecretsPlain"]["password"], "plain-pw");

  store.release();
  app.finish_load();
  json view = app.view();
  EXPECT_EQ(view.at(kAiKey), "plain-ai");
  EXPECT_EQ(view.at(kPassword), "plain-pw");
  EXPECT_EQ(view["memoryOnlySecrets"], json::array());
  app.call("save_session", {{"session", nullptr}});
  saved = app.file_json();
  EXPECT_EQ(saved["aiKeyPlain"], "plain-ai");
  EXPECT_EQ(saved["syncSecretsPlain"]["password"], "plain-pw");
  EXPECT_FALSE(saved["ai"].contains("apiKey"));
  EXPECT_FALSE(saved["sync"].contains("password"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace penlume
