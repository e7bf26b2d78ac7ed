/*
 * Tests the AI model-list command and the update-feed functions against a Node test server started
 * for each test, then reads the server's request log to check the URLs and headers that were sent.
 * Every test shares the single NetCommands instance, so tests that change its settings or the
 * process environment put them back before they finish. The expected error strings are the exact
 * user-facing messages the code returns.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "net/update_check.h"
#include "net_support.h"
#include "refused_port.h"

namespace penlume::testing {
namespace {

struct ModelsAndUpdate : ::testing::Test {
  NetCommands& net = NetCommands::get();
  // Each fixture gets its own log file through unique_id's counter, so server.log() only holds
  // requests made by the current test.
  NodeServer server{"ai_server.js", scratch_dir() / unique_id("models-log")};
};

TEST_F(ModelsAndUpdate, ModelListsComeBackSorted) {
  struct Case {
    const char* list;
    json want;
  } cases[] = {
      {"openai", {{"models", {"a", "a", "b"}}}},
      {"local", {{"models", {"llama", "qwen"}}}},
      {"data-null", {{"models", json::array()}}},
      {"not-array", {{"models", json::array()}}},
      {"e401", {{"error", "接口返回 401"}}},
      {"e500", {{"error", "接口返回 500"}}},
  };
  for (const auto& c : cases) {
    // The base URL ends in "/v1/ " with a slash and a space, and the expectations require the list
    // to come back anyway.
    std::string base = server.url(std::string("/") + c.list + "/v1/ ");
    EXPECT_EQ(net.call("ai_models", {{"baseUrl", base}, {"apiKey", ""}}), c.want) << c.list;
  }
}

TEST_F(ModelsAndUpdate, ModelListKeyIsTheStoredOneUnlessGiven) {
  net.state.settings.with([](Settings& s) { s.ai_key = "sk-stored"; });
  net.call("ai_models", {{"baseUrl", server.url("/openai/v1")}, {"apiKey", nullptr}});
  net.call("ai_models", {{"baseUrl", server.url("/openai/v1")}});
  net.call("ai_models", {{"baseUrl", server.url("/openai/v1")}, {"apiKey", "sk-given"}});
  net.call("ai_models", {{"baseUrl", server.url("/openai/v1")}, {"apiKey", ""}});
  net.state.settings.with([](Settings& s) { s.ai_key.clear(); });
  // The four calls give four log entries in order: a null or missing apiKey falls back to the
  // stored key, a given key wins, and an empty string sends no authorization header.
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer sk-stored");
  EXPECT_EQ(log[1]["headers"]["authorization"], "Bearer sk-stored");
  EXPECT_EQ(log[2]["headers"]["authorization"], "Bearer sk-given");
  EXPECT_FALSE(log[3]["headers"].contains("authorization"));
  EXPECT_EQ(log[0]["url"], "/openai/v1/models");
}

TEST_F(ModelsAndUpdate, RedirectsKeepTheKeyToItsHostAndStayOnTheWeb) {
  // The redirect target must return the same list as /openai, since the expected result is
  // identical.
  json followed = net.call("ai_models", {{"baseUrl", server.url("/moved/v1")}, {"apiKey", "sk-moved"}});
  EXPECT_EQ(followed, json({{"models", {"a", "a", "b"}}}));
  json ftp = net.call("ai_models", {{"baseUrl", server.url("/moved-ftp/v1")}, {"apiKey", ""}});
  EXPECT_TRUE(ftp.contains("error")) << ftp;
  std::vector<json> log = server.log();
  // Three requests reach the server: the first /moved request, the redirected one, and the
  // /moved-ftp request, which produces no further request.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer sk-moved");
  // The redirect goes to the host ai.localhost, and the key sent to the first host is not passed
  // on to it.
  EXPECT_EQ(log[1]["headers"]["host"], "ai.localhost:" + std::to_string(server.port()));
  EXPECT_FALSE(log[1]["headers"].contains("authorization"));
}

TEST_F(ModelsAndUpdate, FeedGetsAFreshQueryAndNoCache) {
  json plain = net::fetch_update_info(server.url("/feed/2.3.1"), "2.3.0");
  json queried = net::fetch_update_info(server.url("/feed/2.3.0?channel=beta"), "2.3.0");
  json listed = net::fetch_update_info(server.url("/feed/array"), "2.3.0");
  EXPECT_EQ(plain["hasUpdate"], true);
  EXPECT_EQ(plain["current"], "2.3.0");
  EXPECT_EQ(plain["notes"], "修复了一些问题");
  EXPECT_EQ(queried["hasUpdate"], false);
  EXPECT_EQ(listed, json::array({1, 2}));
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0]["url"].get<std::string>().rfind("/feed/2.3.1?t=", 0) == 0) << log[0]["url"];
  EXPECT_TRUE(log[1]["url"].get<std::string>().rfind("/feed/2.3.0?channel=beta&t=", 0) == 0) << log[1]["url"];
  for (const json& r : log) EXPECT_EQ(r["headers"]["cache-control"], "no-cache");
  EXPECT_THROW(net::fetch_update_info(server.url("/nowhere"), "2.3.0"), CommandError);
  try {
    // EXPECT_THROW above already shows that this call throws, so this second call only checks the
    // message.
    net::fetch_update_info(server.url("/nowhere"), "2.3.0");
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "更新服务器返回 404");
  }
}

// The update check is no AI feature: a refused connection must not send the user to a model server.
TEST_F(ModelsAndUpdate, ARefusedFeedSaysSoInItsOwnWords) {
  RefusedPort closed;
  std::string feed = closed.url("/update.json");
  // A placeholder value, so a call that does not throw fails the comparison with a readable value.
  std::string error = "<no error>";
  try {
    net::fetch_update_info(feed, "2.3.0");
  } catch (const CommandError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "连接被拒绝：更新服务器没有响应，请稍后再试");
}

TEST_F(ModelsAndUpdate, CheckUpdateAsksTheFeedNamedByTheEnvironment) {
  ::setenv("PENLUME_UPDATE_FEED", server.url("/feed/9.9.9").c_str(), 1);
  json info = net.call("check_update", json::object());
  ::setenv("PENLUME_UPDATE_FEED", "ftp://mirror/update.json", 1);
  std::string fallback = net::update_feed_address();
  ::unsetenv("PENLUME_UPDATE_FEED");
  EXPECT_EQ(info["version"], "9.9.9");
  EXPECT_EQ(info["hasUpdate"], true);
  EXPECT_EQ(fallback, std::string(PENLUME_MAKER_SITE) + "/update.json");
}

TEST_F(ModelsAndUpdate, AnnouncesOnlyANewerVersionThatIsNotSkipped) {
  struct Case {
    const char* feed;
    const char* skip;
    bool announced;
  } cases[] = {
      {"/feed/9.9.9", "", true},  {"/feed/9.9.9", "9.9.9", false}, {"/feed/9.9.9", "9.9.8", true},
      {"/feed/2.3.0", "", false}, {"/feed/array", "", false},      {"/nowhere", "", false},
  };
  for (const auto& c : cases) {
    // A fresh AppState and EventLog for each case keep one case's skipVersion and events out of
    // the next.
    AppState state(scratch_dir() / "announce", Settings{});
    state.settings.with([&](Settings& s) { s.values["skipVersion"] = c.skip; });
    EventLog shell;
    net::announce_update(state, shell, server.url(c.feed));
    EXPECT_EQ(shell.of_event("update-available").size(), c.announced ? 1u : 0u) << c.feed << " " << c.skip;
  }
}

}  // namespace
}  // namespace penlume::testing
