/*
 * Table-driven checks of the network text helpers, using literal inputs and no sockets: base URL
 * joining, version reading and comparison, model lists, status messages, stream lines and line
 * splitting, chat bodies, proxy rules and transport error wording. Each test loops over a case
 * array and streams the input into the assertion, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "net/chat_request.h"
#include "net/chat_stream.h"
#include "net/endpoint_url.h"
#include "net/model_names.h"
#include "net/network_error_message.h"
#include "net/proxy_choice.h"
#include "net/status_message.h"
#include "net/version_parts.h"
#include "platform/gnome_proxy.h"

namespace penlume::net {
namespace {

// Unicode spaces (U+3000, U+00A0, U+2003) are trimmed at both ends with ASCII blanks, then every
// trailing slash, before the path is appended. A U+3000 inside the text stays, and an empty or
// all-slash base yields the bare path.
TEST(EndpointUrl, TrimsUnicodeSpaceAndTrailingSlashes) {
  struct Case {
    const char* base;
    const char* want;
  } cases[] = {
      {"  https://api.x.com/v1//  ", "https://api.x.com/v1/models"},
      {"\u3000\u00a0http://127.0.0.1:11434/v1/\u3000", "http://127.0.0.1:11434/v1/models"},
      {"\t\nhttp://h/\u2003", "http://h/models"},
      {"", "/models"},
      {"///", "/models"},
      {"http://h/ä\u3000x", "http://h/ä\u3000x/models"},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoint_url(c.base, "/models"), c.want) << c.base;
}

// A part that is not a number, or that overflows, reads as 0, so "v2" and the twenty-digit part
// both give 0. Blanks, a plus sign and text after the digits are dropped, and an empty string
// gives one zero part.
TEST(VersionParts, ReadsDottedNumbersAndComparesThreePositions) {
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(version_parts("2.10.1"), (V{2, 10, 1}));
  EXPECT_EQ(version_parts("v2.3"), (V{0, 3}));
  EXPECT_EQ(version_parts("2.3.0-beta"), (V{2, 3, 0}));
  EXPECT_EQ(version_parts(" +4 . 5 .x"), (V{4, 5, 0}));
  EXPECT_EQ(version_parts("99999999999999999999.1"), (V{0, 1}));
  EXPECT_EQ(version_parts(""), (V{0}));
  struct Case {
    const char* remote;
    const char* current;
    bool newer;
  } cases[] = {
      {"2.3.1", "2.3.0", true},   {"2.3.0.9", "2.3.0", false}, {"2.10.0", "2.9.5", true},
      {"", "2.3.0", false},       {"2.3", "2.3.0", false},     {"3", "2.9.9", true},
      {"2.2.9", "2.3.0", false},  {"9.9.9", "2.3.0", true},    {"v9", "2.3.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.remote, c.current), c.newer) << c.remote;
}

// A present "data" key decides even when it is null, so "models" is ignored there. An entry with a
// non-string id is dropped even though it has a name, an entry without an id uses its name, and
// duplicates stay. Byte order puts "Llama" before "qwen".
TEST(ModelNames, PicksTheListAndSortsByBytes) {
  struct Case {
    const char* reply;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"data":[{"id":"b"},{"id":"a"},{"object":"m"},{"id":"a"}]})", {"a", "a", "b"}},
      {R"({"models":[{"name":"qwen"},{"name":"Llama"}]})", {"Llama", "qwen"}},
      {R"({"data":null,"models":[{"name":"x"}]})", {}},
      {R"({"data":{"id":"x"}})", {}},
      {R"({"data":[{"id":7,"name":"n"},{"name":"m"},"s"]})", {"m"}},
      {R"([1])", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(model_names(json::parse(c.reply)), c.want) << c.reply;
}

// Statuses 401, 404 and 429 add a hint. The detail is error.message, a string error or a top-level
// message; otherwise it is the error value or the whole body as compact JSON.
TEST(ChatStatusMessage, DetailHintAndCut) {
  const std::string html = "<html>" + std::string(400 * 3, 'x') + "</html>";
  std::string pages;
  for (int i = 0; i < 400; ++i) pages += "页";
  struct Case {
    long status;
    std::string body;
    std::string want;
  } cases[] = {
      {401, R"({"error":{"message":"Incorrect key"}})", "接口返回 401（API Key 不正确或已失效）：Incorrect key"},
      {404, R"({"error":"no model"})", "接口返回 404（接口地址或模型名称不对）：no model"},
      {429, R"({"error":{"code":1}})", "接口返回 429（请求太频繁或余额不足）：{\"code\":1}"},
      {400, R"({"message":"bad"})", "接口返回 400：bad"},
      {503, R"([1,2])", "接口返回 503：[1,2]"},
      {500, "", "接口返回 500："},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_status_message(c.status, c.body), c.want) << c.body;
  // The body is "<p>" and then 400 three-byte characters. The expected text keeps 297 of them, 300
  // characters or 894 bytes, so no character is split.
  std::string cut = chat_status_message(500, "<p>" + pages);
  EXPECT_EQ(cut, "接口返回 500：<p>" + pages.substr(0, 297 * 3));
}

// Lines may start "data:" with or without a space, or be raw JSON, and CR LF endings are stripped.
// Empty content, [DONE], comments, other fields and bad JSON give nothing. A null
// reasoning_content does not fall back to reasoning, and an invalid byte becomes U+FFFD.
TEST(ChatStream, LinesBecomeDeltas) {
  struct Case {
    std::string line;
    std::optional<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n", {{"a", ""}}},
      {"data:{\"choices\":[{\"delta\":{\"content\":null,\"reasoning_content\":\"r\"}}]}\r\n", {{"", "r"}}},
      {"data: {\"choices\":[{\"delta\":{\"reasoning\":\"r2\"}}]}\n", {{"", "r2"}}},
      {"data: {\"choices\":[{\"delta\":{\"reasoning_content\":null,\"reasoning\":\"x\"}}]}\n", std::nullopt},
      {"{\"message\":{\"content\":\"local\"}}\n", {{"local", ""}}},
      {"data: {\"choices\":[{\"message\":{\"content\":\"m\"}}]}\n", {{"m", ""}}},
      {"data: [DONE]\n", std::nullopt},
      {": comment\n", std::nullopt},
      {"event: message\n", std::nullopt},
      {"data: not json\n", std::nullopt},
      {"data: \n", std::nullopt},
      {"\r\n", std::nullopt},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n", std::nullopt},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}\n", {{"\xEF\xBF\xBD", ""}}},
      {"data: " + std::string(600, '[') + "\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = delta_of_line(c.line);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.line.substr(0, 60);
    if (got) {
      EXPECT_EQ(std::make_pair(got->text, got->think), *c.want) << c.line;
    }
  }
  // A whole reply takes its text and reasoning from choices[0].message; a reply without choices
  // gives an empty delta.
  auto whole = delta_of_whole_reply(json::parse(R"({"choices":[{"message":{"content":"c","reasoning_content":"t"}}]})"));
  EXPECT_EQ(std::make_pair(whole.text, whole.think), std::make_pair(std::string("c"), std::string("t")));
  auto none = delta_of_whole_reply(json::parse(R"({"id":1})"));
  EXPECT_TRUE(none.text.empty() && none.think.empty());
}

// The pieces join into "abc\n" and "de\n". The 19-byte "longer than sixteen" passes the 16-byte
// limit, so its whole line through " bytes\n" is dropped. Lines keep their line feed, and "tail"
// is held because no line feed ends it.
TEST(ChatStream, SplitsAtLineFeedsAndDropsOverlongLines) {
  LineSplitter lines(16);
  std::vector<std::string> got;
  auto take = [&](std::string_view l) {
    got.emplace_back(l);
    return true;
  };
  for (std::string piece : {"ab", "c\nd", "e\n\nlonger than sixteen", " bytes\nok\n", "tail"}) lines.feed(piece, take);
  EXPECT_EQ(got, (std::vector<std::string>{"abc\n", "de\n", "\n", "ok\n"}));
}

// Member names come out in byte order, and a temperature left unset is written as 0.7.
TEST(ChatBody, MembersInByteOrderWithTemperature) {
  ChatReq req{"id", "b", "m 1", json::parse(R"([{"role":"user","content":"hi"}])"), std::nullopt};
  EXPECT_EQ(chat_body(req), R"({"messages":[{"content":"hi","role":"user"}],"model":"m 1","stream":true,"temperature":0.7})");
  req.temperature = 0.2;
  EXPECT_EQ(chat_body(req), R"({"messages":[{"content":"hi","role":"user"}],"model":"m 1","stream":true,"temperature":0.2})");
}

TEST(ProxyRules, LocalAddressesAndLiteralProxies) {
  struct Case {
    const char* url;
    bool local;
  } cases[] = {
      {"http://127.0.0.1:11434/v1", true}, {"http://localhost:1234/v1", true},
      {"http://0.0.0.0:8/x", true},        {"http://192.168.1.2/v1", true},
      {"https://10.0.0.1/v1", true},       {"https://api.x.com/v1?via=http://10.1.1.1", true},
      {"https://172.16.0.1/v1", false},    {"http://[::1]:80/v1", false},
      {"http://ai.localhost:80/v1", false}, {"https://LOCALHOST/v1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_local_url(c.url), c.local) << c.url;
  // Only IP literals make a proxy URL, and IPv6 is bracketed with the zone's % written as %25.
  // Host names, padded or empty hosts, port 0 and port 65536 give none.
  struct Proxy {
    const char* host;
    int port;
    std::optional<std::string> want;
  } proxies[] = {
      {"127.0.0.1", 7890, "http://127.0.0.1:7890"}, {"::1", 8080, "http://[::1]:8080"},
      {"fe80::1%eth0", 3128, "http://[fe80::1%25eth0]:3128"},
      {"proxy.example", 8080, std::nullopt},          {" 127.0.0.1", 8080, std::nullopt},
      {"127.0.0.1", 0, std::nullopt},                  {"127.0.0.1", 65536, std::nullopt},
      {"", 8080, std::nullopt},
  };
  for (const auto& p : proxies) EXPECT_EQ(literal_proxy_url(p.host, p.port), p.want) << p.host;
}

// The refused message needs both COULDNT_CONNECT and ECONNREFUSED, whatever the cause says. Other
// failures before connecting join the own text and the cause with " / " and leave out an empty
// cause. A timeout after connecting gets the timeout wording, and a receive error after connecting
// shows the own text alone.
TEST(NetworkErrorMessage, DecidedByCodeAndErrnoNotWording) {
  auto failure = [](CURLcode code, long os_errno, bool connected, std::string own, std::string cause) {
    HttpFailure f;
    f.code = code;
    f.os_errno = os_errno;
    f.connected = connected;
    f.own = std::move(own);
    f.cause = std::move(cause);
    return f;
  };
  struct Case {
    HttpFailure f;
    std::string want;
  } cases[] = {
      {failure(CURLE_COULDNT_CONNECT, ECONNREFUSED, false, "Couldn't connect to server", "拒绝连接"),
       "连接被拒绝：接口服务没有启动（本地模型请先运行 Ollama / LM Studio）"},
      {failure(CURLE_COULDNT_CONNECT, ENETUNREACH, false, "Couldn't connect to server", "refused"),
       "连接失败：请检查网络或代理（Couldn't connect to server / refused）"},
      {failure(CURLE_COULDNT_RESOLVE_HOST, 0, false, "Couldn't resolve host name", ""), "域名解析失败：请检查接口地址或网络"},
      {failure(CURLE_OPERATION_TIMEDOUT, 0, false, "Timeout was reached", "Connection timed out after 15001 ms"),
       "连接失败：请检查网络或代理（Timeout was reached / Connection timed out after 15001 ms）"},
      {failure(CURLE_OPERATION_TIMEDOUT, 0, true, "Timeout was reached", "x"), "连接超时：请检查网络或代理"},
      {failure(CURLE_PEER_FAILED_VERIFICATION, 0, false, "SSL peer certificate was not OK", ""),
       "连接失败：请检查网络或代理（SSL peer certificate was not OK）"},
      {failure(CURLE_RECV_ERROR, ECONNRESET, true, "Failure when receiving data from the peer", "reset"),
       "Failure when receiving data from the peer"},
  };
  for (const auto& c : cases) EXPECT_EQ(network_error_message(c.f), c.want) << c.f.chain();
}

}  // namespace
}  // namespace penlume::net
