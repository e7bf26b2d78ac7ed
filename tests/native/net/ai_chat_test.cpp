#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "net/chat_stream.h"
#include "net_support.h"

namespace penlume::testing {
namespace {

json chunk(const std::string& id, const std::string& text, const std::string& think) {
  return json::array({"ai-chunk", id, text, think});
}
json done(const std::string& id) { return json::array({"ai-done", id}); }
json error(const std::string& id, const std::string& message) { return json::array({"ai-error", id, message}); }

struct AiChat : ::testing::Test {
  NetCommands& net = NetCommands::get();
  NodeServer server{"ai_server.js", scratch_dir() / unique_id("ai-log")};

  std::string start(const std::string& base, json extra = json::object()) {
    std::string id = unique_id("req");
    json req = {{"id", id}, {"baseUrl", base}, {"model", "m"}, {"messages", json::array({{{"role", "user"}, {"content", "你好"}}})}};
    req.update(extra);
    EXPECT_EQ(net.call("ai_chat", {{"req", req}}), json(nullptr));
    return id;
  }
  // Waits, generously, for the server to log that the client closed that request.
  bool server_saw_close(const std::string& url) {
    for (int i = 0; i < 1500; ++i) {
      for (const json& e : server.log()) {
        if (e.value("gone", "") == url) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void set_key(const std::string& key) {
    net.state.settings.with([&](Settings& s) { s.ai_key = key; });
  }
};

TEST_F(AiChat, StreamsBecomeExactEvents) {
  set_key("");
  struct Case {
    const char* script;
    std::vector<std::pair<std::string, std::string>> chunks;
  } cases[] = {
      {"sse", {{"你", ""}, {"好，世界", ""}, {"", "想"}, {"", "再想"}, {"之后", ""}}},
      {"ndjson", {{"a", ""}, {"b", ""}}},
      {"whole", {{"整", "理"}}},
      {"whole-empty", {{"", ""}}},
  };
  for (const auto& c : cases) {
    std::string id = start(server.url(std::string("/") + c.script + "/v1/"));
    std::vector<json> want;
    for (const auto& [text, think] : c.chunks) want.push_back(chunk(id, text, think));
    want.push_back(done(id));
    EXPECT_EQ(net.shell.wait_end(id), want) << c.script;
  }
}

TEST(AnswerLimit, CutsPiecesBetweenCharactersAndTakesNothingPastTheLimit) {
  struct Case {
    const char* what;
    std::vector<net::ChatDelta> deltas;
    std::string text;
    std::string think;
    bool reached;
  } cases[] = {
      {"under the limit", {{"ab", ""}, {"", "t"}, {"c", "u"}}, "abc", "tu", false},
      {"text to the byte", {{"0123456789", ""}}, "0123456789", "", true},
      {"cut before a character that does not fit", {{"12345678中", "x"}}, "12345678", "", true},
      {"reasoning counts too", {{"1234", "56789"}, {"0", "x"}}, "12340", "56789", true},
      {"nothing after the limit", {{"1234567890", ""}, {"more", "more"}}, "1234567890", "", true},
  };
  for (const auto& c : cases) {
    net::AnswerLimit limit(10);
    std::string text, think;
    bool open = true;
    for (net::ChatDelta d : c.deltas) {
      open = limit.admit(d);
      text += d.text;
      think += d.think;
    }
    EXPECT_EQ(limit.reached(), c.reached) << c.what;
    EXPECT_EQ(open, !c.reached) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(think, c.think) << c.what;
  }
}

// A server that sends more than an answer may hold, at once, without end, on one line, in a
// hundred thousand small deltas or in one whole reply: the page gets the first megabyte, then
// the end with the cut mark, and an endless stream's connection is closed.
TEST_F(AiChat, AnAnswerPastTheLimitIsCutAndTheConnectionClosed) {
  set_key("");
  for (const std::string script : {"big-5", "flood", "flood-flat", "flood-tiny", "whole-big"}) {
    std::string path = "/" + script + "/v1";
    std::string id = start(server.url(path));
    std::vector<json> events = net.shell.wait_end(id);
    ASSERT_GE(events.size(), 2u) << script;
    EXPECT_EQ(events.back(), json::array({"ai-done", id, false, true})) << script;
    std::size_t bytes = 0;
    std::size_t largest = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i][0], "ai-chunk") << script;
      std::size_t size = events[i][2].get<std::string>().size() + events[i][3].get<std::string>().size();
      bytes += size;
      largest = std::max(largest, size);
    }
    if (script != "whole-big") {
      // The page reads an event whole before it draws again: a megabyte comes as many of them.
      EXPECT_LE(largest, 64u << 10) << script;
    }
    EXPECT_LE(bytes, net::AnswerLimit::kAnswerBytes) << script;
    EXPECT_GE(bytes, net::AnswerLimit::kAnswerBytes - 3) << script;
    if (script.starts_with("flood")) {
      EXPECT_TRUE(server_saw_close(path + "/chat/completions")) << script;
    }
    if (script == "flood-tiny") {
      // A few events a frame, however many of its ten-byte deltas arrive in it.
      EXPECT_LT(events.size(), net::AnswerLimit::kAnswerBytes / 100) << "deltas were not coalesced";
    }
  }
  EXPECT_TRUE(net.state.ai_tasks.with([](auto& tasks) { return tasks.empty(); }));
}

TEST_F(AiChat, FailuresEndWithOneError) {
  std::string pages;
  for (int i = 0; i < 294; ++i) pages += "页";
  struct Case {
    std::string base;
    std::string model;
    std::string message;
  } cases[] = {
      {" \u3000 ", "m", "还没有配置 AI 接口地址，请在“偏好设置 → AI 助手”里填写"},
      {server.url("/sse/v1"), " ", "还没有填写模型名称"},
      {server.url("/e401/v1"), "m", "接口返回 401（API Key 不正确或已失效）：Incorrect API key"},
      {server.url("/e404/v1"), "m", "接口返回 404（接口地址或模型名称不对）：no such model"},
      {server.url("/e429/v1"), "m", "接口返回 429（请求太频繁或余额不足）：{\"code\":1}"},
      {server.url("/e500/v1"), "m", "接口返回 500：<html>" + pages},
      {server.url("/endless500/v1"), "m", "接口返回 500：" + std::string(300, 'e')},
      {server.url("/whole-broken/v1"), "m", ""},
      {server.url("/cut/v1"), "m", ""},
      {"http://h\xff\xfe.localhost:1/v1", "m", ""},
  };
  for (const auto& c : cases) {
    std::string id = start(c.base, {{"model", c.model}});
    std::vector<json> events = net.shell.wait_end(id);
    ASSERT_FALSE(events.empty());
    const json& last = events.back();
    EXPECT_EQ(last[0], "ai-error") << c.base;
    EXPECT_NO_THROW(last.dump()) << "events must hold UTF-8 text";
    if (!c.message.empty()) {
      EXPECT_EQ(last, error(id, c.message)) << c.base;
    }
    for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i][0], "ai-chunk");
  }
}

TEST_F(AiChat, PostsTheBodyAndHeadersTheServiceExpects) {
  set_key("sk-test-7");
  std::string with_key = start(server.url("/whole/v1//"), {{"temperature", 0.3}});
  net.shell.wait_end(with_key);
  set_key("");
  std::string without = start(server.url("/whole/v1"));
  net.shell.wait_end(without);
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["url"], "/whole/v1/chat/completions");
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["body"], R"({"messages":[{"content":"你好","role":"user"}],"model":"m","stream":true,"temperature":0.3})");
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer sk-test-7");
  EXPECT_EQ(log[0]["headers"]["accept"], "text/event-stream");
  EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(log[0]["headers"]["user-agent"], "Penlume/2.3.0");
  EXPECT_FALSE(log[1]["headers"].contains("authorization"));
  EXPECT_EQ(log[1]["body"], R"({"messages":[{"content":"你好","role":"user"}],"model":"m","stream":true,"temperature":0.7})");
}

TEST_F(AiChat, NothingLeavesForAnAddressWithoutSchemeOrAKeyWithALineBreak) {
  const std::string host_and_path = server.url("/sse/v1").substr(std::string("http://").size());
  struct Case {
    std::string base;
    std::string key;
  } cases[] = {{host_and_path, "sk-1"}, {server.url("/sse/v1"), "sk-2\r\nX-Leak: 1"}, {server.url("/sse/v1"), std::string("sk\0z", 4)}};
  for (const auto& c : cases) {
    set_key(c.key);
    std::string id = start(c.base);
    std::vector<json> events = net.shell.wait_end(id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][0], "ai-error");
    EXPECT_EQ(events[0][2].get<std::string>().find("sk"), std::string::npos) << "the key shows in the message";
  }
  set_key("");
  EXPECT_TRUE(server.log().empty());
}

TEST_F(AiChat, RejectsAMalformedRequestBeforeStarting) {
  for (json req : {json::parse(R"({"baseUrl":"b","model":"m","messages":[]})"), json::parse(R"({"id":1,"baseUrl":"b","model":"m","messages":[]})"),
                   json::parse(R"({"id":"x","baseUrl":"b","model":"m"})"), json::parse(R"({"id":"x","baseUrl":"b","model":"m","messages":[],"temperature":"hot"})"),
                   json("text")}) {
    EXPECT_THROW(net.call("ai_chat", {{"req", req}}), CommandError) << req;
  }
  EXPECT_TRUE(net.shell.of("x").empty());
}

// Stops land before the connection, in the middle of the stream and at its end; each id then
// has exactly one end event and no chunk after it.
TEST_F(AiChat, AStopEndsTheRequestOnceAndNothingFollows) {
  set_key("");
  std::mt19937 random(20);
  std::vector<std::string> ids;
  for (int round = 0; round < 24; ++round) {
    const char* script = round % 3 == 0 ? "endless" : round % 3 == 1 ? "slow" : "ndjson";
    std::string id = start(server.url(std::string("/") + script + "/v1"));
    ids.push_back(id);
    int wait_chunks = static_cast<int>(random() % 4);
    if (wait_chunks > 0) {
      net.shell.wait(id, [&](const std::vector<json>& es) { return es.size() >= static_cast<std::size_t>(std::min(wait_chunks, 2)); });
    }
    EXPECT_EQ(net.call("ai_stop", {{"id", id}}), json(nullptr));
    EXPECT_EQ(net.call("ai_stop", {{"id", id}}), json(nullptr));  // a second stop sends nothing
  }
  EXPECT_EQ(net.call("ai_stop", {{"id", "never-started"}}), json(nullptr));
  // A request started after the stops still runs to its end: everything before it has settled.
  std::string last = start(server.url("/sse/v1"));
  net.shell.wait_end(last);
  for (const std::string& id : ids) {
    std::vector<json> events = net.shell.of(id);
    ASSERT_FALSE(events.empty()) << id;
    int ends = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      bool end = events[i][0] != "ai-chunk";
      ends += end;
      if (end) {
        EXPECT_EQ(i, events.size() - 1) << id << " has events after its end";
      }
    }
    EXPECT_EQ(ends, 1) << id;
  }
  EXPECT_TRUE(net.shell.of("never-started").empty());
  EXPECT_TRUE(net.state.ai_tasks.with([](auto& tasks) { return tasks.empty(); }));
}

}  // namespace
}  // namespace penlume::testing
