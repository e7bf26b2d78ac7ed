#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>

#include "fileio/os_error.h"
#include "fileio/sha256.h"
#include "main/command_groups.h"
#include "main/paths.h"
#include "net/sigv4_sign.h"
#include "net_support.h"
#include "refused_port.h"
#include "support/command_app.h"
#include "support/sealed_body.h"

namespace penlume::testing {
namespace {
namespace fs = std::filesystem;

// What the page's bridge sends: the JSON of {method, url, headers} as a URI component.
std::string uri_component(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct Frame {
  std::uint32_t meta_length = 0;
  json meta;
  std::string body;
};

// A reply's frame, read from its memory file when it came in one.
Frame unpack(const Reply& reply) {
  const std::string bytes = reply.file ? reply.file->read_all() : reply.body;
  Frame f;
  for (int i = 0; i < 4; ++i) f.meta_length = f.meta_length << 8 | static_cast<unsigned char>(bytes.at(i));
  f.meta = json::parse(bytes.substr(4, f.meta_length));
  f.body = bytes.substr(4 + f.meta_length);
  return f;
}

// The header lines a request arrived with, as [name, value] pairs in order.
std::vector<std::pair<std::string, std::string>> lines(const json& entry) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : entry["headers"]) out.emplace_back(h[0], h[1]);
  return out;
}

bool has_header(const json& entry, const std::string& lower_name) {
  for (const auto& [name, value] : lines(entry)) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == lower_name) return true;
  }
  return false;
}

struct HttpRequest : ::testing::Test {
  CommandApp app{scratch_dir() / "http-request", register_http_request};
  NodeServer server{"echo_server.js", scratch_dir() / unique_id("echo-log")};

  Answer send(const json& req, std::string body = "") {
    return app.raw("http_request", std::move(body), {{"x-req", uri_component(req.dump())}});
  }
  Frame request(const std::string& method, const std::string& url, const json& headers = json::object(),
                std::string body = "") {
    Answer a = send({{"method", method}, {"url", url}, {"headers", headers}}, std::move(body));
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.reply.kind, Reply::Kind::Bytes);
    return unpack(a.reply);
  }
};

TEST_F(HttpRequest, BodiesGoOutAsThePageGaveThem) {
  struct Case {
    const char* method;
    std::string body;
    const char* content_length;  // nullptr: no body at all
  } cases[] = {
      {"PUT", "", "0"},
      {"POST", "", "0"},
      {"GET", "", nullptr},
      {"DELETE", "", nullptr},
      {"PROPFIND", "", nullptr},
      {"DELETE", "gone", "4"},
      {"MKCOL", std::string("a\0b", 3), "3"},
  };
  for (const auto& c : cases) {
    Frame f = request(c.method, server.url("/echo"), json::object(), c.body);
    EXPECT_EQ(f.meta["status"], 200) << c.method;
    EXPECT_EQ(f.body, c.body) << c.method;
  }
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), std::size(cases));
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(log[i]["method"], c.method);
    EXPECT_EQ(log[i]["body"], c.body) << c.method;
    EXPECT_FALSE(has_header(log[i], "content-type")) << c.method;
    EXPECT_FALSE(has_header(log[i], "expect")) << c.method;
    EXPECT_FALSE(has_header(log[i], "transfer-encoding")) << c.method;
    if (c.content_length) {
      EXPECT_TRUE(has_header(log[i], "content-length")) << c.method;
      for (const auto& [name, value] : lines(log[i])) {
        if (name == "Content-Length") {
          EXPECT_EQ(value, c.content_length) << c.method;
        }
      }
    } else {
      EXPECT_FALSE(has_header(log[i], "content-length")) << c.method;
    }
  }
}

TEST_F(HttpRequest, HeadAnswersAtOnceWithoutWaitingForTheAnnouncedBody) {
  Frame f = request("HEAD", server.url("/bytes/1000"));
  EXPECT_EQ(f.meta["status"], 200);
  EXPECT_EQ(f.meta["headers"]["content-length"], "1000");
  EXPECT_EQ(f.body, "");
}

TEST_F(HttpRequest, HeadersGoOutInNameOrderEmptyOnesEmptyAndNothingElseAdded) {
  json headers = {{"X-B", "2"}, {"X-A", "1"}, {"X-Empty", ""}, {"Content-Type", "application/xml"},
                  {"Depth", "1"}, {"X-Number", 5}};
  request("PROPFIND", server.url("/echo"), headers, "<x/>");
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), 1u);
  std::vector<std::pair<std::string, std::string>> want = {
      {"Host", "127.0.0.1:" + std::to_string(server.port())},
      {"User-Agent", "Penlume/2.3.0"},
      {"Accept", "*/*"},
      {"Content-Type", "application/xml"},
      {"Depth", "1"},
      {"X-A", "1"},
      {"X-B", "2"},
      {"X-Empty", ""},
      {"Content-Length", "4"},
  };
  EXPECT_EQ(lines(log[0]), want);
}

TEST_F(HttpRequest, WhatCannotBeSentSafelyFailsWithNothingSent) {
  std::string port = std::to_string(server.port());
  struct Case {
    const char* url;
    json headers;
  } cases[] = {
      {"/echo", {{"X-Ok", "v\r\nX-Injected: 1"}}},
      {"/echo", {{"X-Ok", "v\nX-Injected: 1"}}},
      {"/echo", {{"X-Ok", std::string("v\0w", 3)}}},
      {"/echo", {{"Bad Name", "v"}}},
      {"/echo", {{"X-Injected: 1\r\nX", "v"}}},
      {"/echo", {{"", "v"}}},
      {"file:///etc/passwd", json::object()},
      {"ftp://127.0.0.1:{port}/x", json::object()},
      {"127.0.0.1:{port}/echo", json::object()},
      {"", json::object()},
  };
  for (const auto& c : cases) {
    std::string url = c.url;
    if (url.rfind("/", 0) == 0) url = server.url(url);
    if (auto at = url.find("{port}"); at != std::string::npos) url.replace(at, 6, port);
    Frame f = request("GET", url, c.headers);
    EXPECT_EQ(f.meta["status"], 0) << url << " " << c.headers;
    EXPECT_TRUE(f.meta["error"].is_string()) << url;
    EXPECT_EQ(f.meta["headers"], json::object()) << url;
    EXPECT_EQ(f.body, "") << url;
  }
  request("GET", server.url("/echo"), {{"X-Ok", "fine"}});
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), 1u) << log.front();
  EXPECT_EQ(log[0]["url"], "/echo");
}

TEST_F(HttpRequest, RepliesCarryTheFinalHeadersTheirStatusAndBody) {
  Frame moved = request("GET", server.url("/redirect"));
  EXPECT_EQ(moved.meta["status"], 200);
  EXPECT_EQ(moved.meta["error"], nullptr);
  const json& h = moved.meta["headers"];
  EXPECT_EQ(h["set-cookie"], "a=3");
  EXPECT_EQ(h["x-latin"], "");
  EXPECT_EQ(h["content-type"], "text/plain");
  EXPECT_FALSE(h.contains("x-hop"));
  EXPECT_FALSE(h.contains("location"));
  EXPECT_EQ(moved.body, "final");
  Frame hinted = request("GET", server.url("/hints"));
  EXPECT_EQ(hinted.meta["status"], 200);
  EXPECT_FALSE(hinted.meta["headers"].contains("link")) << hinted.meta;
  EXPECT_EQ(hinted.body, "hinted");

  Frame missing = request("GET", server.url("/status/404"));
  EXPECT_EQ(missing.meta["status"], 404);
  EXPECT_EQ(missing.meta["error"], nullptr);
  EXPECT_EQ(missing.body, "status 404");
  Frame full = request("PUT", server.url("/status/507"), json::object(), "x");
  EXPECT_EQ(full.meta["status"], 507);
}

TEST_F(HttpRequest, TheMetaLengthIsBigEndian) {
  Frame probe = request("GET", server.url("/pad/0"));
  ASSERT_LT(probe.meta_length, 300u);
  Answer a = send({{"method", "GET"}, {"url", server.url("/pad/" + std::to_string(300 - probe.meta_length))}});
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_GE(a.reply.body.size(), 4u);
  EXPECT_EQ(a.reply.body.substr(0, 4), std::string("\0\0\x01\x2c", 4));
  EXPECT_EQ(a.reply.body.size(), 304u);
}

TEST_F(HttpRequest, LargeBodiesArriveWholeAndPastTheCapTheTransferStops) {
  const std::size_t mib = 1u << 20;
  std::string big(50 * mib, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  Frame put = request("PUT", server.url("/status/201"), json::object(), big);
  EXPECT_EQ(put.meta["status"], 201);
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["size"], big.size());

  for (const char* route : {"/bytes/", "/chunked/"}) {
    Frame got = request("GET", server.url(route + std::to_string(50 * mib)));
    EXPECT_EQ(got.meta["status"], 200) << route;
    EXPECT_EQ(got.body.size(), 50 * mib) << route;
    EXPECT_EQ(got.body.find_first_not_of('a'), std::string::npos) << route;
    Frame over = request("GET", server.url(route + std::to_string(65 * mib)));
    EXPECT_EQ(over.meta["status"], 0) << route;
    EXPECT_EQ(over.meta["error"], "回复超过 64 MB，已停止接收") << route;
    EXPECT_EQ(over.body, "") << route;
  }
}

// A large answer is written once, into the memory file that goes to the page; a small one, a
// failure's frame and a frame read back on this side stay in memory.
TEST_F(HttpRequest, ALargeAnswerComesInAMemoryFileAndASmallOneInMemory) {
  const std::size_t mib = 1u << 20;
  struct Case {
    const char* route;
    std::size_t size;
    std::size_t limit;
    bool in_file;
  } cases[] = {
      {"/bytes/", 1000, mib, false},
      {"/chunked/", 1000, mib, false},
      {"/bytes/", mib, mib, false},
      {"/bytes/", mib + 1, 2 * mib, true},
      {"/chunked/", mib + 1, 2 * mib, true},
      {"/bytes/", 20 * mib, 20 * mib, true},
      {"/chunked/", 20 * mib, 20 * mib, true},
      {"/chunked/", 20 * mib, 10 * mib, false},
  };
  for (const auto& c : cases) {
    std::string url = server.url(c.route + std::to_string(c.size));
    Answer a = send({{"method", "GET"}, {"url", url}, {"limit", c.limit}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.reply.kind, Reply::Kind::Bytes) << url;
    EXPECT_EQ(a.reply.file != nullptr, c.in_file) << url << " " << c.limit;
    if (a.reply.file) {
      EXPECT_TRUE(a.reply.body.empty()) << url;
    }
    Frame f = unpack(a.reply);
    if (c.size <= c.limit) {
      EXPECT_EQ(f.meta["status"], 200) << url;
      EXPECT_EQ(f.body.size(), c.size) << url;
      EXPECT_EQ(f.body.find_first_not_of('a'), std::string::npos) << url;
    } else {
      EXPECT_EQ(f.meta["status"], 0) << url;
      EXPECT_EQ(f.body, "") << url;
    }
  }
}

// A listing that claims 3 bytes and sends 60 MB: the page's own limit ends the read.
TEST_F(HttpRequest, ThePagesLimitEndsTheBodyWhateverTheReplyClaims) {
  const std::size_t mib = 1u << 20;
  struct Case {
    const char* route;
    json limit;
    std::size_t size;
    const char* error;  // nullptr: the whole body arrives
  } cases[] = {
      {"/bytes/", 1000, 1000, nullptr},
      {"/bytes/", 999, 1000, "回复超过 999 字节，已停止接收"},
      {"/chunked/", 999, 1000, "回复超过 999 字节，已停止接收"},
      {"/chunked/", 50 * mib, 60 * mib, "回复超过 50 MB，已停止接收"},
      // Only a reader that stops ends this one.
      {"/chunked/", 50 * mib, std::size_t{1} << 40, "回复超过 50 MB，已停止接收"},
      {"/bytes/", 0, 1, "回复超过 0 字节，已停止接收"},
      {"/bytes/", 100 * mib, 65 * mib, "回复超过 64 MB，已停止接收"},
      {"/bytes/", -1, 10, nullptr},
      {"/bytes/", "5", 10, nullptr},
  };
  for (const auto& c : cases) {
    std::string url = server.url(c.route + std::to_string(c.size));
    Answer a = send({{"method", "GET"}, {"url", url}, {"limit", c.limit}});
    ASSERT_TRUE(a.ok) << a.error;
    Frame f = unpack(a.reply);
    if (c.error) {
      EXPECT_EQ(f.meta["status"], 0) << url << " " << c.limit;
      EXPECT_EQ(f.meta["error"], c.error) << url << " " << c.limit;
      EXPECT_EQ(f.body, "") << url;
    } else {
      EXPECT_EQ(f.meta["status"], 200) << url << " " << c.limit;
      EXPECT_EQ(f.body.size(), c.size) << url << " " << c.limit;
    }
  }
}

// Sync's files and folders go only where the user pointed them: a redirect to any other scheme,
// host or port ends the request there, naming the address; one on the same origin is followed.
TEST_F(HttpRequest, ARedirectToAnotherOriginIsRefusedWithItsAddressAndNothingGoesThere) {
  NodeServer hop{"redirect_server.js", scratch_dir() / unique_id("redirect-log")};
  std::string other = std::to_string(server.port());
  std::string self = std::to_string(hop.port());
  const char* methods[] = {"PROPFIND", "MKCOL", "PUT", "GET", "MOVE", "DELETE"};
  const std::string targets[] = {
      "http://127.0.0.1:" + other + "/stolen",
      "http://localhost:" + self + "/same-port-other-host",
      "https://127.0.0.1:" + self + "/other-scheme",
      "//127.0.0.1:" + other + "/scheme-relative",
  };
  for (const char* method : methods) {
    for (const char* status : {"301", "302", "303", "307", "308"}) {
      for (const std::string& target : targets) {
        std::string shown = target.rfind("//", 0) == 0 ? "http:" + target : target;
        Frame f = request(method, hop.url(std::string("/to/") + status + "/" + uri_component(target)),
                          {{"Authorization", "Basic c2VjcmV0"}}, "file bytes");
        EXPECT_EQ(f.meta["status"], 0) << method << " " << status << " " << target;
        EXPECT_EQ(f.meta["error"], "服务器要把请求转到另一个地址，已拒绝：" + shown) << method << " " << status;
        EXPECT_EQ(f.body, "");
      }
    }
  }
  EXPECT_TRUE(server.log().empty()) << server.log().front();
  for (const json& entry : hop.log()) EXPECT_EQ(entry["url"].get<std::string>().rfind("/to/", 0), 0u) << entry;

  struct Same {
    const char* method;
    const char* status;
    const char* body;
    std::string answer;
  } same[] = {
      {"PUT", "307", "bytes", "PUT /landed bytes"},
      {"PROPFIND", "301", "<x/>", "PROPFIND /landed <x/>"},
      {"MKCOL", "308", "", "MKCOL /landed "},
      {"PUT", "303", "bytes", "GET /landed "},
  };
  for (const auto& c : same) {
    Frame f = request(c.method, hop.url(std::string("/to/") + c.status + "/" + uri_component("/landed")), json::object(), c.body);
    EXPECT_EQ(f.meta["status"], 200) << c.method << " " << c.status;
    EXPECT_EQ(f.body, c.answer) << c.method << " " << c.status;
  }
  auto chain = [](int n) {
    std::string path = "/end";
    for (int i = 0; i < n; ++i) path = "/to/307/" + uri_component(path);
    return path;
  };
  Frame ten = request("GET", hop.url(chain(10)));
  EXPECT_EQ(ten.body, "GET /end ") << ten.meta;
  Frame eleven = request("GET", hop.url(chain(11)));
  EXPECT_EQ(eleven.meta["status"], 0);
  EXPECT_EQ(eleven.body, "");
}

TEST_F(HttpRequest, TransportFailuresAreFramesWithStatusZero) {
  Frame refused = request("GET", RefusedPort().url("/x"));
  EXPECT_EQ(refused.meta, json({{"error", "连接被拒绝：接口服务没有启动（本地模型请先运行 Ollama / LM Studio）"},
                                {"headers", json::object()},
                                {"status", 0}}));
  EXPECT_EQ(refused.body, "");
}

TEST_F(HttpRequest, OnlyABadDescriptionOrMethodRejectsTheCall) {
  Answer not_json = app.raw("http_request", "", {{"x-req", uri_component("{method:")}});
  EXPECT_FALSE(not_json.ok);
  EXPECT_FALSE(not_json.error.empty());
  Answer missing = app.raw("http_request", "", {});
  EXPECT_FALSE(missing.ok);
  for (const char* method : {"PROP FIND", "", "GET\r\n", "Ü"}) {
    Answer a = send({{"method", method}, {"url", server.url("/echo")}});
    EXPECT_FALSE(a.ok) << method;
    EXPECT_EQ(a.error, "invalid HTTP method") << method;
  }
  EXPECT_TRUE(server.log().empty());
}

TEST_F(HttpRequest, AJsonBodyCountsAsEmpty) {
  Request req;
  req.command = "http_request";
  req.args = {{"body", "not bytes"}};
  req.headers = {{"x-req", uri_component(json({{"method", "POST"}, {"url", server.url("/echo")}}).dump())}};
  Call c{req, app.state, app.shell, Args(req)};
  Frame f = unpack(app.table.find("http_request")->body(c));
  EXPECT_EQ(f.meta["status"], 200);
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["size"], 0);
  EXPECT_TRUE(has_header(log[0], "content-length"));
}

// Sync's requests by path: the body read from a file, the answer saved into one.
struct FileRequest : HttpRequest {
  fs::path root = scratch_dir() / unique_id("file-request");
  FileRequest() { fs::create_directories(root); }
  Answer by_path(const char* command, const std::string& method, const std::string& url, json extra) {
    json req = {{"method", method}, {"url", url}, {"headers", json::object()}};
    req.update(extra);
    return app.raw(command, "", {{"x-req", uri_component(req.dump())}});
  }
  // The names in a folder: a temporary left behind shows here.
  std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string hex_sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex();
}

// A large body comes from the page as a sealed memory file: it goes out as one in memory does,
// whole, and again from its first byte when a redirect repeats the request.
TEST_F(HttpRequest, ABodyThatCameAsASealedFileGoesOutWholeOnEveryHop) {
  struct Case {
    const char* method;
    const char* route;
    std::size_t size;
    int hops;
  } cases[] = {
      {"PUT", "/status/201", 100000, 1},
      {"POST", "/status/201", (3u << 20) + 5, 1},
      {"PROPFIND", "/status/207", 70000, 1},
      {"PUT", "/redirect", 2u << 20, 2},
  };
  std::vector<std::string> hashes;
  for (const Case& c : cases) {
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    Answer a = app.raw("http_request", sealed_body(bytes),
                       {{"x-req", uri_component(json({{"method", c.method}, {"url", server.url(c.route)}}).dump())}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_NE(unpack(a.reply).meta["status"], 0) << c.method << " " << c.route;
    for (int hop = 0; hop < c.hops; ++hop) hashes.push_back(hex_sha256(bytes));
  }
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), hashes.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["sha256"], hashes[i]) << log[i]["method"] << log[i]["url"];
    EXPECT_FALSE(has_header(log[i], "content-type")) << log[i]["method"];
    EXPECT_FALSE(has_header(log[i], "expect")) << log[i]["method"];
    EXPECT_FALSE(has_header(log[i], "transfer-encoding")) << log[i]["method"];
    for (const auto& [name, value] : lines(log[i])) {
      if (name == "Content-Length") {
        EXPECT_EQ(value, std::to_string(log[i]["size"].get<std::size_t>()));
      }
    }
    EXPECT_TRUE(has_header(log[i], "content-length")) << log[i]["method"];
  }
  EXPECT_EQ(log[3]["url"], "/redirect");
  EXPECT_EQ(log[4]["url"], "/final");
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(FileRequest, AFileBodyGoesOutWholeFromItsPathOnEveryHopWithItsHash) {
  std::string bytes(20u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  write_file(root / "notes" / "big.bin", bytes);
  const std::string hash = hex_sha256(bytes);
  const json file = {{"file", (root / "notes" / "big.bin").string()}, {"root", root.string()}};

  Answer digest = app.call("hash_file", {{"path", file["file"]}, {"root", file["root"]}});
  ASSERT_TRUE(digest.ok) << digest.error;
  EXPECT_EQ(digest.value(), json({{"sha256", hash}, {"size", bytes.size()}}));

  // A 302 repeats the PUT at /final: the body is read again from its first byte.
  for (const char* method : {"PUT", "POST"}) {
    Answer a = by_path("http_send_file", method, server.url("/redirect"), file);
    ASSERT_TRUE(a.ok) << a.error;
    Frame f = unpack(a.reply);
    EXPECT_EQ(f.meta["status"], 200) << method;
    EXPECT_EQ(f.body, "final") << method;
    EXPECT_EQ(f.meta["sent"], json({{"sha256", hash}, {"size", bytes.size()}})) << method;
  }
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), 4u);
  for (const json& entry : log) {
    EXPECT_EQ(entry["size"], bytes.size()) << entry["method"] << entry["url"];
    EXPECT_EQ(entry["sha256"], hash) << entry["method"] << entry["url"];
    EXPECT_FALSE(has_header(entry, "expect")) << entry["method"];
  }
  EXPECT_EQ(log[0]["method"], "PUT");
  EXPECT_EQ(log[2]["method"], "POST");
}

// What the local listing never shows is never sent: nothing leaves, the system's text says why.
TEST_F(FileRequest, AFileBodyThatIsNoPlainFileBelowTheRootIsRefusedWithNothingSent) {
  fs::path outside = scratch_dir() / unique_id("outside");
  write_file(outside / "secret.md", "secret");
  fs::create_directories(root / "folder");
  fs::create_symlink(outside / "secret.md", root / "link.md");
  fs::create_symlink(outside, root / "linked");
  struct Case {
    fs::path path;
    int error;
  } cases[] = {
      {root / "missing.md", ENOENT},
      {root / "link.md", ELOOP},
      {root / "linked" / "secret.md", ENOTDIR},
      {root / "folder", EISDIR},
      {outside / "secret.md", EINVAL},
  };
  for (const auto& c : cases) {
    json file = {{"file", c.path.string()}, {"root", root.string()}};
    Answer a = by_path("http_send_file", "PUT", server.url("/echo"), file);
    EXPECT_FALSE(a.ok) << c.path;
    EXPECT_EQ(a.error, os_error_text(c.error)) << c.path;
    Answer h = app.call("hash_file", {{"path", file["file"]}, {"root", file["root"]}});
    EXPECT_EQ(h.error, os_error_text(c.error)) << c.path;
  }
  EXPECT_TRUE(server.log().empty());
}

TEST_F(FileRequest, AnAnswerIsSavedIntoItsPathWholeOrNotAtAll) {
  const std::size_t n = 3u << 20;
  fs::path target = root / "a" / "b" / "x.bin";
  auto save = [&](const std::string& route, json more = json::object()) {
    json extra = {{"file", target.string()}, {"root", root.string()}};
    extra.update(more);
    Answer a = by_path("http_save_file", "GET", server.url(route), extra);
    EXPECT_TRUE(a.ok) << route << ": " << a.error;
    return unpack(a.reply);
  };

  // Another status's body comes back to be read; no folder is made for it.
  Frame missing = save("/status/404");
  EXPECT_EQ(missing.meta["status"], 404);
  EXPECT_EQ(missing.body, "status 404");
  EXPECT_FALSE(missing.meta.contains("saved"));
  EXPECT_FALSE(fs::exists(root / "a"));

  Frame got = save("/bytes/" + std::to_string(n), {{"expect", nullptr}});
  EXPECT_EQ(got.meta["status"], 200);
  EXPECT_EQ(got.body, "");
  const std::string want(n, 'a');
  EXPECT_EQ(file_text(target), want);
  EXPECT_EQ(got.meta["saved"]["sha256"], hex_sha256(want));
  EXPECT_EQ(got.meta["saved"]["size"], n);
  EXPECT_EQ(got.meta["saved"]["mtime"], file_mtime_ms(target));

  // Cut at the limit, or the path no longer as the page saw it: the old file stays, no temporary.
  Frame over = save("/chunked/" + std::to_string(n + 1), {{"limit", n}});
  EXPECT_EQ(over.meta["status"], 0);
  EXPECT_EQ(over.meta["error"], "回复超过 3 MB，已停止接收");
  Frame changed = save("/bytes/5", {{"expect", nullptr}});
  EXPECT_EQ(changed.meta["saved"], json({{"refused", "changed"}}));
  Frame stale = save("/bytes/5", {{"expect", {{"size", n}, {"mtime", 1}}}});
  EXPECT_EQ(stale.meta["saved"], json({{"refused", "changed"}}));
  EXPECT_EQ(file_text(target), want);
  EXPECT_EQ(names(target.parent_path()), std::vector<std::string>{"x.bin"});

  Frame again = save("/bytes/5", {{"expect", {{"size", n}, {"mtime", file_mtime_ms(target)}}}});
  EXPECT_EQ(again.meta["saved"]["size"], 5);
  EXPECT_EQ(file_text(target), "aaaaa");
  EXPECT_EQ(names(target.parent_path()), std::vector<std::string>{"x.bin"});
}

// A link in the way is refused as the sync's other writes refuse it: nothing lands outside.
TEST_F(FileRequest, AnAnswerIsNeverSavedThroughALinkBelowTheRoot) {
  fs::path outside = scratch_dir() / unique_id("outside");
  write_file(outside / "x.md", "theirs");
  fs::create_symlink(outside, root / "linked");
  fs::create_symlink(outside / "x.md", root / "x.md");
  struct Case {
    fs::path path;
    int error;
  } cases[] = {
      {root / "linked" / "x.md", ENOTDIR},
      {root / "x.md", ELOOP},
      {outside / "y.md", EINVAL},
  };
  for (const auto& c : cases) {
    json extra = {{"file", c.path.string()}, {"root", root.string()}};
    Answer a = by_path("http_save_file", "GET", server.url("/bytes/7"), extra);
    EXPECT_FALSE(a.ok) << c.path;
    EXPECT_EQ(a.error, os_error_text(c.error)) << c.path;
  }
  EXPECT_EQ(file_text(outside / "x.md"), "theirs");
  EXPECT_EQ(names(outside), std::vector<std::string>{"x.md"});
}

// Many uploads for one call: each has its own outcome, as one upload by path would answer it.
TEST_F(FileRequest, SeveralFilesGoOutByOneCallEachWithItsOwnOutcome) {
  write_file(root / "a.md", "first");
  write_file(root / "sub" / "b.md", "second");
  auto item = [&](const std::string& rel, const std::string& route) {
    return json{{"method", "PUT"}, {"url", server.url(route)}, {"headers", {{"Content-Type", "text/markdown"}}},
                {"file", (root / rel).string()}, {"root", root.string()}};
  };
  Answer a = app.call("http_send_files", {{"items", {item("a.md", "/echo"), item("missing.md", "/echo"),
                                                     item("sub/b.md", "/status/500"), item("a.md", "/echo")}}});
  ASSERT_TRUE(a.ok) << a.error;
  const json got = a.value();
  ASSERT_EQ(got.size(), 4u);
  const json sent_a = {{"sha256", hex_sha256("first")}, {"size", 5}};
  EXPECT_EQ(got[0]["status"], 200);
  EXPECT_EQ(got[0]["error"], nullptr);
  EXPECT_EQ(got[0]["sent"], sent_a);
  EXPECT_FALSE(got[0].contains("detail")) << "a success's body is not wanted";
  EXPECT_EQ(got[1], json({{"local", os_error_text(ENOENT)}}));
  EXPECT_EQ(got[2]["status"], 500);
  EXPECT_EQ(got[2]["detail"], "status 500");
  EXPECT_EQ(got[3]["sent"], sent_a);
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), 3u);
  // After the first, uploads go several at once and may arrive in any order.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const json& e) { return e["sha256"] == hex_sha256("second"); }), 1);

  // Past the bound, or not a list: the call is refused with nothing sent.
  json many = json::array();
  for (int i = 0; i < 101; ++i) many.push_back(item("a.md", "/echo"));
  EXPECT_EQ(app.call("http_send_files", {{"items", many}}).error, "请求格式不对");
  EXPECT_EQ(server.log().size(), 3u);
}

// A server that stopped answering would cost each later file a time-out of its own: after a
// failed exchange no upload starts, and one that fails first is the only one tried.
TEST_F(FileRequest, AFailedExchangeEndsTheCallWithTheLaterUploadsUntried) {
  write_file(root / "a.md", "x");
  RefusedPort closed;
  const json file = {{"method", "PUT"}, {"file", (root / "a.md").string()}, {"root", root.string()}};
  json refused = file;
  refused["url"] = closed.url("/x");
  json fine = file;
  fine["url"] = server.url("/echo");
  const std::string refusal = "连接被拒绝：接口服务没有启动（本地模型请先运行 Ollama / LM Studio）";

  Answer first = app.call("http_send_files", {{"items", {refused, fine, fine, fine, fine, fine}}});
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_EQ(first.value().size(), 1u);
  EXPECT_EQ(first.value()[0]["status"], 0);
  EXPECT_EQ(first.value()[0]["error"], refusal);
  EXPECT_EQ(server.log().size(), 0u);

  json items = {fine, refused};
  for (int i = 0; i < 20; ++i) items.push_back(fine);
  Answer later = app.call("http_send_files", {{"items", items}});
  ASSERT_TRUE(later.ok) << later.error;
  const json got = later.value();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[1]["status"], 0);
  EXPECT_EQ(got[1]["error"], refusal);
  // Those tried are the first ones, each with its answer, the refused one the only one not sent.
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (i != 1) {
      EXPECT_EQ(got[i]["status"], 200) << i;
    }
  }
  EXPECT_EQ(server.log().size(), got.size() - 1);
}

// AWS's published PUT example: the page lays the request out, this side adds the hash and signs.
TEST_F(FileRequest, ASignedUploadIsSignedOverTheBytesItSends) {
  const std::string body = "Welcome to Amazon S3.";
  const std::string hash = hex_sha256(body);
  net::SigV4Request r;
  ASSERT_TRUE(net::read_sigv4({{"key", "dbb893acc010964918f1fd433add87c70e8b0db6be30c1fbeafefa5ec6ba8378"},
                               {"credential", "AKIAIOSFODNN7EXAMPLE"},
                               {"amzDate", "20130524T000000Z"},
                               {"scope", "20130524/us-east-1/s3/aws4_request"},
                               {"path", "/test%24file.text"},
                               {"query", ""},
                               {"headers", {{"date", "Fri, 24 May 2013 00:00:00 GMT"},
                                            {"host", "examplebucket.s3.amazonaws.com"},
                                            {"x-amz-date", "20130524T000000Z"},
                                            {"x-amz-storage-class", "REDUCED_REDUNDANCY"}}}},
                              "PUT", r));
  const net::HeaderPairs want = {
      {"date", "Fri, 24 May 2013 00:00:00 GMT"},
      {"x-amz-content-sha256", hash},
      {"x-amz-date", "20130524T000000Z"},
      {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
      {"authorization",
       "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
       "SignedHeaders=date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class, "
       "Signature=98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"}};
  EXPECT_EQ(net::sigv4_headers(r, hash), want);

  // Sent: the file's bytes with the hash of those very bytes, and what was sent answered.
  write_file(root / "s3.md", body);
  json item = {{"method", "PUT"}, {"url", server.url("/echo")}, {"file", (root / "s3.md").string()},
               {"root", root.string()},
               {"sign", {{"key", std::string(64, 'a')}, {"credential", "K"}, {"amzDate", "20130524T000000Z"},
                         {"scope", "20130524/us-east-1/s3/aws4_request"}, {"path", "/b/s3.md"}, {"query", ""},
                         {"headers", {{"host", "h"}, {"x-amz-date", "20130524T000000Z"}}}}}};
  Answer a = app.call("http_send_files", {{"items", {item}}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value()[0]["sent"], json({{"sha256", hash}, {"size", body.size()}}));
  std::vector<json> log = server.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["sha256"], hash);
  std::map<std::string, std::string> got;
  for (const auto& [name, value] : lines(log[0])) got[name] = value;
  EXPECT_EQ(got["x-amz-content-sha256"], hash);
  EXPECT_EQ(got["authorization"].rfind("AWS4-HMAC-SHA256 Credential=K/20130524/us-east-1/s3/aws4_request, "
                                       "SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature=", 0), 0u);

  // A layout without its key is refused as a local trouble of that file, nothing sent.
  item["sign"].erase("key");
  EXPECT_EQ(app.call("http_send_files", {{"items", {item}}}).value(), json::array({{{"local", "请求格式不对"}}}));
  EXPECT_EQ(server.log().size(), 1u);
}

// A remote file compared by its hash: the body is hashed and dropped, a failure's page comes back.
TEST_F(FileRequest, AnAnswerIsHashedWithoutBeingKept) {
  const std::size_t n = 3u << 20;
  auto hashed = [&](const std::string& route) {
    Answer a = by_path("http_hash_answer", "GET", server.url(route), json::object());
    EXPECT_TRUE(a.ok) << a.error;
    return unpack(a.reply);
  };
  Frame got = hashed("/bytes/" + std::to_string(n));
  EXPECT_EQ(got.meta["status"], 200);
  EXPECT_EQ(got.meta["saved"], json({{"sha256", hex_sha256(std::string(n, 'a'))}, {"size", n}}));
  EXPECT_EQ(got.body, "");
  Frame missing = hashed("/status/404");
  EXPECT_EQ(missing.meta["status"], 404);
  EXPECT_EQ(missing.body, "status 404");
  EXPECT_FALSE(missing.meta.contains("saved"));
  EXPECT_TRUE(names(root).empty());
}

}  // namespace
}  // namespace penlume::testing
