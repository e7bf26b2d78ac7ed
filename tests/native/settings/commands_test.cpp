/*
 * Tests the settings commands through SettingsApp. Patches merge into stored settings and survive
 * a restart, and an empty patch leaves the file's bytes alone. A non-object ai is kept as sent,
 * malformed arguments are rejected before any file is written, and sessions are stored exactly as
 * sent.
 */
#include <gtest/gtest.h>

#include "settings_app.h"

namespace penlume {
namespace {
using testing::SettingsApp;

TEST(SettingsCommands, SetSettingsMergesSavesAndAnswersTheView) {
  SettingsApp app;
  app.start();
  json view = app.set({{"ai", {{"model", "gpt-x"}}}, {"goals", {{"/a.md", 800}}}, {"listSort", "name"}});
  EXPECT_EQ(view["ai"]["model"], "gpt-x");
  // Fields absent from the patch come back with their defaults.
  EXPECT_EQ(view["ai"]["provider"], "deepseek");
  EXPECT_EQ(view["version"], "2.3.0");

  // goals is replaced whole: after the restart only /b.md is left, while listSort and ai.model
  // from the first patch remain.
  app.set({{"goals", {{"/b.md", 100}}}});
  app.restart();
  json again = app.view();
  EXPECT_EQ(again["goals"], json({{"/b.md", 100}}));
  EXPECT_EQ(again["listSort"], "name");
  EXPECT_EQ(again["ai"]["model"], "gpt-x");

  std::string before = app.file_bytes();
  // An empty patch must not rewrite or reformat the file.
  app.set(json::object());
  EXPECT_EQ(app.file_bytes(), before);
}

TEST(SettingsCommands, AiThatIsNotAnObjectCarriesNoKey) {
  SettingsApp app;
  app.start();
  json view = app.set({{"ai", 5}});
  EXPECT_EQ(view["ai"], 5);
  EXPECT_EQ(app.file_json()["ai"], 5);
}

TEST(SettingsCommands, BadArgumentsAreRejectedBeforeAnythingChanges) {
  SettingsApp app;
  app.start();
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"set_settings", json::object(),
       "invalid args `patch` for command `set_settings`: command set_settings missing required key patch"},
      {"set_settings", {{"patch", json::array({1})}},
       "invalid args `patch` for command `set_settings`: invalid type: sequence, expected a map"},
      {"set_settings", {{"patch", "theme"}},
       "invalid args `patch` for command `set_settings`: invalid type: string \"theme\", expected a map"},
      {"save_session", json::object(),
       "invalid args `session` for command `save_session`: command save_session missing required key session"},
  };
  for (const auto& c : cases) {
    auto a = app.call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command;
    EXPECT_EQ(a.error, c.error);
  }
  // No call created the settings file, so validation runs before any save.
  EXPECT_FALSE(std::filesystem::exists(app.file()));
}

TEST(SettingsCommands, SessionIsStoredExactlyAsSent) {
  SettingsApp app;
  app.start();
  json session = {{"tabs", {{{"path", "/a.md"}, {"draftId", nullptr}, {"scrollTop", 12.5}}}}, {"active", 0}};
  auto a = app.call("save_session", {{"session", session}});
  ASSERT_TRUE(a.ok) << a.error;
  // save_session answers null.
  EXPECT_EQ(a.value, nullptr);
  EXPECT_EQ(app.file_json()["session"], session);

  // A null session is stored too, and it reads back as null after a restart.
  ASSERT_TRUE(app.call("save_session", {{"session", nullptr}}).ok);
  app.restart();
  EXPECT_EQ(app.view()["session"], nullptr);
}

}  // namespace
}  // namespace penlume
