/*
 * Tests the lifecycle commands run through a CommandRunner against a fake shell, and the startup
 * update-check setting. app_ready must show the window once without exiting. exit_app must save
 * the window state before ending with exit code 0.
 */
#include <gtest/gtest.h>

#include "main/command_groups.h"
#include "shell/setup.h"
#include "support/command_runner.h"
#include "support/temp_home.h"

namespace penlume {
namespace {

TEST(LifecycleCommands, AppReadyShowsTheWindowAndExitAppSavesThenEndsWithZero) {
  testing::TempHome home;
  testing::CommandRunner run(home.path("data"), register_lifecycle_commands);

  EXPECT_EQ(run.call("app_ready", json::object()), "null");
  EXPECT_EQ(run.shell.shown, 1);
  EXPECT_FALSE(run.shell.exit_code);

  EXPECT_EQ(run.call("exit_app", json::object()), "null");
  EXPECT_EQ(run.shell.saved, 1);
  EXPECT_EQ(run.shell.exit_code, 0);
}

// Only a stored JSON boolean true turns the check on. A string "true", the number 1, null or a
// missing key all leave it off.
TEST(StartupUpdateCheck, OnlyTheBooleanTrueAsksForIt) {
  struct Case {
    const char* stored;  // the settings document's value, or nullptr when the key is missing
    bool wanted;
  } cases[] = {
      {"true", true}, {"false", false}, {"\"true\"", false}, {"1", false}, {"null", false}, {nullptr, false},
  };
  for (const auto& c : cases) {
    Settings s;
    if (c.stored) s.values["checkUpdate"] = json::parse(c.stored);
    AppState state(std::filesystem::path("/nonexistent/data"), std::move(s));
    EXPECT_EQ(shell::startup_update_check_wanted(state), c.wanted) << (c.stored ? c.stored : "<missing>");
  }
}

}  // namespace
}  // namespace penlume
