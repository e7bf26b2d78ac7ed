/*
 * Checks proxy choice by running this test program again as a child with a chosen environment and
 * GSettings keyfile. The child runs only the probe, makes one request and prints its status after
 * an @. The parent starts a target, a TLS server and two recording proxies, then counts new log
 * lines to see which way each request went. Desktop settings beat proxy variables, local addresses
 * go direct, and https goes through a CONNECT tunnel.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "net/http_client.h"
#include "net_support.h"

namespace penlume::testing {
namespace {

// GSettings reads its keyfile once per process, so each case runs this probe in a fresh copy
// of the test program: one real request, its status on stdout.
TEST(ProxyProbe, OneRequest) {
  const char* url = std::getenv("PENLUME_PROBE_URL");
  // Without the variable the probe skips, so an ordinary run of the program does nothing here.
  if (!url) GTEST_SKIP() << "run by the proxy table only";
  net::HttpRequest r;
  r.url = url;
  r.headers = {{"Authorization", "Bearer sk-probe"}};
  r.total_limit_seconds = 20;
  net::WholeReply reply = net::http_fetch(r, 1 << 20);
  // The @ marks the answer among gtest's own output; a transport failure prints "failed" in place
  // of a status.
  std::printf("@%s\n", reply.failure ? "failed" : std::to_string(reply.status).c_str());
}

std::string run_probe(const std::string& url, const std::vector<std::string>& extra_env) {
  // The child inherits nothing but these entries and the extras. The keyfile backend makes
  // GSettings read its values from a file under XDG_CONFIG_HOME.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "PENLUME_PROBE_URL=" + url, "GSETTINGS_BACKEND=keyfile"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stdout becomes the pipe and the child drops the read end.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ProxyProbe.OneRequest";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes its write end before reading; while it stays open, read would never see end
  // of file.
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  auto at = text.find('@');
  // From "...@200\n" this returns "200". With no @, the whole output comes back, so a child that
  // fails shows its log in the assertion.
  return at == std::string::npos ? text : text.substr(at + 1, text.find('\n', at) - at - 1);
}

std::string keyfile(const std::string& mode, const std::string& host, int port) {
  // The http and https sections get the same host and port, with each string value in single
  // quotes.
  std::string quoted = "'" + host + "'";
  return "[system/proxy]\nmode='" + mode + "'\n[system/proxy/http]\nhost=" + quoted + "\nport=" + std::to_string(port) +
         "\n[system/proxy/https]\nhost=" + quoted + "\nport=" + std::to_string(port) + "\n";
}

TEST(Proxy, DesktopSettingsThenEnvironmentCarryRemoteServicesNotLocalOnes) {
  NodeServer target("ai_server.js", scratch_dir() / unique_id("target"));
  NodeServer tls("self_signed_server.js", scratch_dir() / unique_id("tls"));
  NodeServer desktop("loopback_proxy.js", scratch_dir() / unique_id("desktop-proxy"));
  NodeServer environment("loopback_proxy.js", scratch_dir() / unique_id("env-proxy"));
  const std::string t = std::to_string(target.port());
  // is_local_url does not count ai.localhost as local, so this URL is subject to the proxy rules.
  const std::string remote = "http://ai.localhost:" + t + "/openai/v1/models";
  const std::string env_proxy = "http://127.0.0.1:" + std::to_string(environment.port());
  const int d = desktop.port();
  enum Via { Desktop, Environment, Direct };
  // A desktop host that is not an IP literal, a padded host, port 0, mode none or a missing schema
  // each fall back to HTTP_PROXY, http_proxy or ALL_PROXY. Loopback and localhost go direct even
  // under a manual proxy, while [::1] does not.
  struct Case {
    const char* name;
    std::string keyfile;  // empty: no schema installed
    std::vector<std::string> env;
    std::string url;
    Via via;
    std::string status;
  } cases[] = {
      {"manual proxy", keyfile("manual", "127.0.0.1", d), {"HTTP_PROXY=" + env_proxy}, remote, Desktop, "200"},
      {"manual proxy, IPv6 target", keyfile("manual", "127.0.0.1", d), {}, "http://[::1]:" + t + "/local/v1/models", Desktop, "200"},
      {"loopback address", keyfile("manual", "127.0.0.1", d), {}, "http://127.0.0.1:" + t + "/openai/v1/models", Direct, "200"},
      {"localhost", keyfile("manual", "127.0.0.1", d), {}, "http://localhost:" + t + "/openai/v1/models", Direct, "200"},
      {"host name", keyfile("manual", "proxy.example", d), {"HTTP_PROXY=" + env_proxy}, remote, Environment, "200"},
      {"blanks", keyfile("manual", " 127.0.0.1 ", d), {"http_proxy=" + env_proxy}, remote, Environment, "200"},
      {"port 0", keyfile("manual", "127.0.0.1", 0), {"ALL_PROXY=" + env_proxy}, remote, Environment, "200"},
      {"mode none", keyfile("none", "127.0.0.1", d), {"HTTP_PROXY=" + env_proxy}, remote, Environment, "200"},
      {"no schema", "", {"HTTP_PROXY=" + env_proxy}, remote, Environment, "200"},
      {"NO_PROXY", keyfile("none", "", 0), {"HTTP_PROXY=" + env_proxy, "NO_PROXY=ai.localhost"}, remote, Direct, "200"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh home, so no keyfile or schema state carries over between cases.
    std::filesystem::path home = scratch_dir() / unique_id("proxy-home");
    std::vector<std::string> env = c.env;
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    // Pointing both schema paths at an empty folder leaves GSettings with no proxy schema.
    if (c.keyfile.empty()) {
      std::filesystem::create_directories(home / "no-schemas");
      env.push_back("XDG_DATA_DIRS=" + (home / "no-schemas").string());
      env.push_back("GSETTINGS_SCHEMA_DIR=" + (home / "no-schemas").string());
    } else {
      std::filesystem::create_directories(home / "config/glib-2.0/settings");
      std::ofstream(home / "config/glib-2.0/settings/keyfile") << c.keyfile;
    }
    // The target must gain exactly one line in every case, and only the proxy named by via may
    // gain one.
    std::size_t before_d = desktop.log().size(), before_e = environment.log().size(), before_t = target.log().size();
    EXPECT_EQ(run_probe(c.url, env), c.status) << c.name;
    EXPECT_EQ(desktop.log().size() - before_d, c.via == Desktop ? 1u : 0u) << c.name;
    EXPECT_EQ(environment.log().size() - before_e, c.via == Environment ? 1u : 0u) << c.name;
    EXPECT_EQ(target.log().size() - before_t, 1u) << c.name;
  }

  // https goes through the desktop proxy as a tunnel, and the key stays out of its CONNECT.
  std::filesystem::path home = scratch_dir() / unique_id("proxy-home");
  std::filesystem::create_directories(home / "config/glib-2.0/settings");
  std::ofstream(home / "config/glib-2.0/settings/keyfile") << keyfile("manual", "127.0.0.1", d);
  std::size_t before = desktop.log().size();
  EXPECT_EQ(run_probe("https://ai.localhost:" + std::to_string(tls.port()) + "/v1/models",
                      {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string()}),
            "failed");  // the certificate is self-signed; the tunnel was asked for all the same
  // The last entry is the CONNECT. It must name host and port, and must not carry the probe's
  // Authorization header.
  std::vector<json> asks = desktop.log();
  ASSERT_EQ(asks.size(), before + 1);
  EXPECT_EQ(asks.back()["method"], "CONNECT");
  EXPECT_EQ(asks.back()["target"], "ai.localhost:" + std::to_string(tls.port()));
  EXPECT_FALSE(asks.back()["headers"].contains("authorization"));
}

}  // namespace
}  // namespace penlume::testing
