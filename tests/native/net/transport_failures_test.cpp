/*
 * Calls ai_models and ai_chat on the shared command table against sockets and servers that fail in
 * set ways, and checks the error each failure gives: refused, full accept queue, silence after
 * headers, self-signed certificate. One test switches the process locale and then restores it,
 * because the command state is shared with every other test.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "net/http_client.h"
#include "net/network_error_message.h"
#include "net_support.h"
#include "refused_port.h"

namespace penlume::testing {
namespace {

constexpr const char* kRefused = "连接被拒绝：接口服务没有启动（本地模型请先运行 Ollama / LM Studio）";

// A listening socket on 127.0.0.1; `backlog_filled` connects until the kernel drops new
// handshakes, so the next client waits out its connect limit.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  std::vector<int> fillers;
  int port = 0;
  explicit Listener(bool backlog_filled) {
    port = bind_loopback(fd);
    if (!backlog_filled) return;
    // A backlog of 0 and four non-blocking connects fill the queue. Each connect returns at once,
    // and the sockets stay open until the destructor.
    listen(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    for (int i = 0; i < 4; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers.push_back(c);
    }
  }
  ~Listener() {
    for (int c : fillers) close(c);
    close(fd);
  }
};

std::string models_error(const std::string& base) {
  json r = NetCommands::get().call("ai_models", {{"baseUrl", base}, {"apiKey", ""}});
  // A success gives "<no error>", so a test that expected an error fails with readable text.
  return r.value("error", std::string("<no error>"));
}

// The local language must not change the answer: errno decides, not strerror's wording.
TEST(TransportFailures, AClosedPortIsRefusedInAnyLanguage) {
  Listener closed(false);  // bound, never listening: connections are refused
  std::string base = "http://127.0.0.1:" + std::to_string(closed.port) + "/v1";
  EXPECT_EQ(models_error(base), kRefused);

  std::filesystem::path locales = scratch_dir() / "locales";
  std::filesystem::create_directories(locales);
  // The locale is built in the scratch folder and found through LOCPATH, so the host needs none
  // installed. Output is hidden and only the exit status counts.
  std::string make = "localedef -i zh_CN -f UTF-8 " + (locales / "zh_CN.UTF-8").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "localedef could not build zh_CN.UTF-8";
  ::setenv("LOCPATH", locales.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "zh_CN.UTF-8"), nullptr);
  EXPECT_EQ(models_error(base), kRefused);
  std::string id = unique_id("refused");
  NetCommands::get().call("ai_chat", {{"req", {{"id", id}, {"baseUrl", base}, {"model", "m"}, {"messages", json::array()}}}});
  EXPECT_EQ(NetCommands::get().shell.wait_end(id), (std::vector<json>{json::array({"ai-error", id, kRefused})}));
  // Puts back the C locale and LOCPATH, which later tests in the process share.
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

TEST(TransportFailures, AFullBacklogRunsIntoTheConnectLimit) {
  Listener full(true);
  std::string id = unique_id("backlog");
  auto& net = NetCommands::get();
  auto started = std::chrono::steady_clock::now();
  net.call("ai_chat", {{"req", {{"id", id}, {"baseUrl", "http://127.0.0.1:" + std::to_string(full.port) + "/v1"},
                                {"model", "m"}, {"messages", json::array()}}}});
  std::vector<json> events = net.shell.wait_end(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0][2].get<std::string>().rfind("连接失败：请检查网络或代理（", 0) == 0) << events[0][2];
  // The 14-second floor shows the failure came from waiting out the connect limit, not from an
  // early error.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(14));
}

TEST(TransportFailures, SilenceAfterTheHeadersRunsOutTheTotalLimit) {
  NodeServer server("ai_server.js", scratch_dir() / unique_id("silence"));
  // The request has connected, so the timeout wording is chosen rather than the connect-failure
  // one.
  EXPECT_EQ(models_error(server.url("/silence/v1")), "连接超时：请检查网络或代理");
}

TEST(TransportFailures, AnUnsignedCertificateIsAConnectFailure) {
  NodeServer server("self_signed_server.js", scratch_dir() / unique_id("tls"));
  std::string message = models_error("https://127.0.0.1:" + std::to_string(server.port()) + "/v1");
  // Certificate failure counts as a connect failure, so only the generic prefix is fixed and the
  // detail may vary.
  EXPECT_TRUE(message.rfind("连接失败：请检查网络或代理（", 0) == 0) << message;
}

}  // namespace
}  // namespace penlume::testing
