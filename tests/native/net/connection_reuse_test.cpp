#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>

#include "main/request.h"
#include "net/connection_pool.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/network_error_message.h"
#include "net_support.h"

namespace penlume::testing {
namespace {

struct Sent {
  long status = 0;
  json error;
};

// One page request through the command's body; the reply frame's meta is all these tests read.
Sent page_request(const std::string& method, const std::string& url, const json& headers, std::string body = "") {
  Request r;
  r.command = "http_request";
  r.raw = true;
  r.bytes = std::move(body);
  r.headers["x-req"] = json{{"method", method}, {"url", url}, {"headers", headers}}.dump();
  std::string frame = net::http_request_task(r).body;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(frame.at(i));
  json meta = json::parse(frame.substr(4, n));
  return {meta["status"].get<long>(), meta["error"]};
}

std::set<int> connections_of(const std::vector<json>& log) {
  std::set<int> out;
  for (const auto& e : log) out.insert(e["connection"].get<int>());
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> header_values(const json& entry, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& h : entry["headers"]) {
    if (lower(h[0]) == name) out.push_back(h[1]);
  }
  return out;
}

std::set<std::string> header_names(const json& entry) {
  std::set<std::string> out;
  for (const auto& h : entry["headers"]) out.insert(lower(h[0]));
  return out;
}

TEST(ConnectionReuse, ConsecutivePageRequestsToOneHostShareOneConnectionAndCarryOnlyTheirOwnHeaders) {
  NodeServer server("connection_counter.js", scratch_dir() / unique_id("reuse-log"));
  const std::string piece(100 * 1000, 'x');
  struct Step {
    const char* method;
    json headers;
    std::string body;
    std::set<std::string> names;  // what arrives: the page's headers and the few every request has
  };
  const std::set<std::string> base = {"host", "user-agent", "accept"};
  auto with = [&](std::set<std::string> extra) {
    extra.insert(base.begin(), base.end());
    return extra;
  };
  const std::vector<Step> steps = {
      {"PUT", {{"Authorization", "Basic dTpw"}, {"Content-Type", "application/octet-stream"}}, piece,
       with({"authorization", "content-type", "content-length"})},
      {"GET", json::object(), "", base},
      {"HEAD", {{"X-Only-Here", "1"}}, "", with({"x-only-here"})},
      {"PROPFIND", {{"Depth", "1"}}, "", with({"depth"})},
      {"DELETE", json::object(), "", base},
  };
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& s : steps) {
      Sent sent = page_request(s.method, server.url("/r" + std::to_string(round)), s.headers, s.body);
      ASSERT_EQ(sent.status, 200) << s.method << " " << sent.error;
    }
  }
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), steps.size() * kRounds);
  EXPECT_EQ(connections_of(log).size(), 1u);
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Step& s = steps[i % steps.size()];
    EXPECT_EQ(log[i]["method"], s.method);
    EXPECT_EQ(header_names(log[i]), s.names) << "request " << i << " " << s.method;
    EXPECT_EQ(log[i]["size"], s.body.size());
  }
}

TEST(ConnectionReuse, ModelListsKeepOneConnectionPerHostAndEachSendsOnlyItsOwnKey) {
  NetCommands& net = NetCommands::get();
  NodeServer first("connection_counter.js", scratch_dir() / unique_id("models-a"));
  NodeServer second("connection_counter.js", scratch_dir() / unique_id("models-b"));
  net.state.settings.with([](Settings& s) { s.ai_key = "sk-stored"; });
  struct Ask {
    const NodeServer* server;
    json key;          // null: the stored one
    const char* sent;  // the Authorization that must arrive, or none
  };
  const std::vector<Ask> asks = {
      {&first, "sk-1", "Bearer sk-1"},
      {&first, "", nullptr},
      {&second, "sk-2", "Bearer sk-2"},
      {&first, nullptr, "Bearer sk-stored"},
      {&second, "", nullptr},
      {&first, "sk-3", "Bearer sk-3"},
      {&second, nullptr, "Bearer sk-stored"},
  };
  std::vector<const Ask*> to_first;
  std::vector<const Ask*> to_second;
  for (const Ask& a : asks) {
    json reply = net.call("ai_models", {{"baseUrl", a.server->url("/v1")}, {"apiKey", a.key}});
    // The counter answers plain text: the reply got back, and was read as the list it is not.
    EXPECT_EQ(reply["error"].get<std::string>().rfind("The reply is not JSON", 0), 0u) << reply;
    (a.server == &first ? to_first : to_second).push_back(&a);
  }
  net.state.settings.with([](Settings& s) { s.ai_key.clear(); });
  for (const auto& [server, sent] : {std::pair{&first, to_first}, std::pair{&second, to_second}}) {
    std::vector<json> log = server->log();
    ASSERT_EQ(log.size(), sent.size());
    EXPECT_EQ(connections_of(log).size(), 1u);
    for (std::size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i]["url"], "/v1/models");
      const Ask& a = *sent[i];
      EXPECT_EQ(header_values(log[i], "host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(server->port())});
      EXPECT_EQ(header_values(log[i], "authorization"), a.sent ? std::vector<std::string>{a.sent} : std::vector<std::string>{})
          << "request " << i;
    }
  }
}

// Sets the proxy variables for one test and puts them back after.
struct ProxyEnvironment {
  ProxyEnvironment() {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);  // the desktop's proxy stays out of it
    clear();
  }
  ~ProxyEnvironment() { clear(); }
  static void clear() {
    for (const char* n : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) ::unsetenv(n);
  }
};

TEST(ConnectionReuse, AChangedProxyNeverGetsAConnectionMadeForAnother) {
  ProxyEnvironment env;
  NodeServer first("connection_counter.js", scratch_dir() / unique_id("proxy-a"));
  NodeServer second("connection_counter.js", scratch_dir() / unique_id("proxy-b"));
  NodeServer origin("connection_counter.js", scratch_dir() / unique_id("origin"));
  // Not a local address, so the proxy rules apply; libcurl resolves .localhost itself.
  const std::string url = "http://reuse.localhost:" + std::to_string(origin.port()) + "/doc";
  enum Via { First, Second, Direct };
  const Via order[] = {First, First, Second, Direct, First, Second};
  for (Via via : order) {
    ProxyEnvironment::clear();
    if (via == Direct) ::setenv("no_proxy", "reuse.localhost", 1);
    const NodeServer& proxy = via == First ? first : second;
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    Sent sent = page_request("GET", url, json::object());
    ASSERT_EQ(sent.status, 200) << sent.error;
  }
  EXPECT_EQ(first.log().size(), 3u);
  EXPECT_EQ(second.log().size(), 2u);
  EXPECT_EQ(origin.log().size(), 1u);
  EXPECT_EQ(origin.log().at(0)["url"], "/doc");  // direct: origin form, not a proxy's absolute form
  for (const NodeServer* s : {&first, &second}) {
    EXPECT_EQ(connections_of(s->log()).size(), 1u);
    for (const auto& e : s->log()) EXPECT_EQ(e["url"], url);
  }
}

TEST(ConnectionReuse, ATimeOutOnAKeptConnectionReadsAsOneAfterConnecting) {
  NodeServer server("connection_counter.js", scratch_dir() / unique_id("stall-log"));
  net::ConnectionPool pool(1);
  auto fetch = [&](const std::string& path, long limit) {
    net::HttpRequest r;
    r.url = server.url(path);
    r.total_limit_seconds = limit;
    r.connections = &pool;
    return net::http_fetch(r, 1 << 10);
  };
  net::WholeReply first = fetch("/ok", 60);
  ASSERT_FALSE(first.failure) << first.failure->chain();
  // The server never answers; the limit is what ends the request.
  net::WholeReply stalled = fetch("/stall", 1);
  ASSERT_TRUE(stalled.failure);
  EXPECT_EQ(stalled.failure->code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(net::network_error_message(*stalled.failure), "连接超时：请检查网络或代理");
  EXPECT_EQ(connections_of(server.log()).size(), 1u);
}

}  // namespace
}  // namespace penlume::testing
