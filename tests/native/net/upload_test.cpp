/*
 * Drives upload_image in PicGo and custom-endpoint modes against two recording node servers, with
 * a fresh scratch folder and command app for each test. The servers log every request, so each
 * test checks the command's answer and also what was sent: the JSON body to PicGo, the multipart
 * fields, headers and bytes to an endpoint, and no request at all when settings or files are
 * rejected. A last test uses its own dispatcher and a short limit, so a stalled upload ends in a
 * timeout while other commands still answer.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "main/command_groups.h"
#include "net/http_client.h"
#include "net/upload_commands.h"
#include "net_support.h"
#include "refused_port.h"
#include "support/command_app.h"
#include "support/fake_shell.h"

namespace penlume::testing {
namespace {
namespace fs = std::filesystem;

constexpr const char* kNoUrl = "没能从返回结果中取到图片地址，请检查“图片地址字段”设置。返回内容：";
constexpr const char* kPicgoLog = "PicGo 上传失败（请查看 PicGo 的日志）";

// Creates missing parent folders and writes in binary mode, then returns the path so it can go
// straight into upload.
fs::path write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

struct Upload : ::testing::Test {
  fs::path dir = scratch_dir() / unique_id("upload");
  // Only upload_image is registered. 120 is its whole-exchange limit here; the stall test passes
  // 2.
  CommandApp app{dir / "data", [](CommandTable& t) { net::register_upload_image(t, 120); }};
  NodeServer picgo{"picgo_server.js", dir / "picgo.log"};
  NodeServer endpoint{"upload_endpoint.js", dir / "endpoint.log"};
  // Many read-buffers long, and never the same byte at the same offset of two buffers.
  std::string png = [] {
    // An 8-byte signature plus 300000 generated bytes, 300008 bytes in all.
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 131 % 251);
    return bytes;
  }();
  fs::path image = write_file(dir / "pics" / "a.png", png);

  // An upload failure still has ok true: it comes back inside the value as an error member, which
  // the tests compare.
  json upload(const json& settings, const fs::path& file) {
    app.set_settings(settings);
    Answer a = app.call("upload_image", {{"file", file.string()}});
    EXPECT_TRUE(a.ok) << a.error;
    return a.value();
  }
  json custom(const json& fields) { return {{"uploadMode", "custom"}, {"customUpload", fields}}; }
};

TEST_F(Upload, PicgoIsToldThePathAndAnswersTheFirstResult) {
  struct Case {
    std::string mode;
    json want;
  } cases[] = {
      {"ok", {{"url", picgo.url("/files/a.png")}}},
      {"ok-object", {{"url", picgo.url("/files/a.png")}}},
      {"fail", {{"error", "PicGo 上传失败：图床拒绝了"}}},
      {"fail-bare", {{"error", kPicgoLog}}},
      {"html500", {{"error", kPicgoLog}}},
      {"spaced", {{"error", kPicgoLog}}},
      {"nested", {{"error", kPicgoLog}}},
      {"endless", {{"error", kPicgoLog}}},
  };
  for (const auto& c : cases) {
    // The first path segment picks the PicGo server's reply for that case.
    json settings = {{"uploadMode", "picgo"}, {"picgoUrl", picgo.url("/" + c.mode + "/upload")}};
    EXPECT_EQ(upload(settings, image), c.want) << c.mode;
  }
  std::vector<json> log = picgo.log();
  // One log line per case shows that each upload, failing or not, made exactly one request.
  ASSERT_EQ(log.size(), std::size(cases));
  // PicGo gets a JSON list holding the local path, not the file bytes.
  EXPECT_EQ(json::parse(log[0]["body"].get<std::string>()), json({{"list", {image.string()}}}));
  EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(log[0]["headers"]["user-agent"], "Penlume/2.3.0");
  EXPECT_EQ(log[0]["file"], image.string());
}

TEST_F(Upload, NoHostOrNoServerSaysWhatToDo) {
  RefusedPort closed;
  const std::string no_host = "还没有设置图床，请在“偏好设置 → 图片”里选择上传方式";
  // Mode names must match exactly, so "PicGo" or a number count as no host, and a customUpload
  // that is not an object has no URL. Header values with CR or LF and names with spaces are
  // rejected before any request, and the answer names the header.
  struct Case {
    json settings;
    std::string error;
  } cases[] = {
      {json::object(), no_host},
      {{{"uploadMode", "PicGo"}}, no_host},
      {{{"uploadMode", "off"}}, no_host},
      {{{"uploadMode", 1}}, no_host},
      {{{"uploadMode", "picgo"}, {"picgoUrl", closed.url("/upload")}},
       "连接不到 PicGo：请先打开 PicGo / PicList 并开启 Server（默认端口 36677）"},
      {custom({{"url", closed.url("/upload")}}), "连接被拒绝：接口服务没有启动（本地模型请先运行 Ollama / LM Studio）"},
      {custom(json::object()), "还没有填写自定义上传接口地址"},
      {{{"uploadMode", "custom"}, {"customUpload", "x"}}, "还没有填写自定义上传接口地址"},
      {custom({{"url", endpoint.url("/data-url/up")}, {"formData", "{token"}}), "附加表单字段不是合法的 JSON"},
      {custom({{"url", endpoint.url("/data-url/up")}, {"headers", "{x"}}), "请求头不是合法的 JSON"},
      {custom({{"url", endpoint.url("/data-url/up")}, {"headers", R"({"X-Key": "v\r\nX-Injected: 1"})"}}),
       "Invalid request header: X-Key"},
      {custom({{"url", endpoint.url("/data-url/up")}, {"headers", R"({"X-Key": "v\nX-Injected: 1"})"}}),
       "Invalid request header: X-Key"},
      {custom({{"url", endpoint.url("/data-url/up")}, {"headers", R"({"Bad Name": "v"})"}}),
       "Invalid request header: Bad Name"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload(c.settings, image), json({{"error", c.error}})) << c.settings;
  // No case reached either server; the refused ones used a port no server listens on.
  EXPECT_TRUE(endpoint.log().empty());
  EXPECT_TRUE(picgo.log().empty());
}

TEST_F(Upload, TheEndpointGetsTheFieldsThenTheFileStreamedWhole) {
  // formData and headers are JSON held in strings; numbers and objects in them go out as compact
  // text.
  json fields = {{"url", endpoint.url("/data-url/up")},
                 {"field", "image"},
                 {"formData", R"({"token": "t", "n": 5, "o": {"b": true}})"},
                 {"headers", R"({"X-Key": "k", "X-Empty": "", "X-Number": 7})"}};
  EXPECT_EQ(upload(custom(fields), image), json({{"url", endpoint.url("/files/a.png")}}));
  std::vector<json> log = endpoint.log();
  ASSERT_EQ(log.size(), 1u);
  const json& parts = log[0]["parts"];
  ASSERT_EQ(parts.size(), 4u) << log[0];
  // Form fields come in byte order of their names (n, o, token), and the file part comes last.
  EXPECT_EQ(parts[0], json({{"kind", "field"}, {"name", "n"}, {"value", "5"}, {"type", "text/plain"}}));
  EXPECT_EQ(parts[1]["value"], R"({"b":true})");
  EXPECT_EQ(parts[2]["name"], "token");
  EXPECT_EQ(parts[3]["kind"], "file");
  EXPECT_EQ(parts[3]["name"], "image");
  EXPECT_EQ(parts[3]["filename"], "a.png");
  EXPECT_EQ(parts[3]["type"], "image/png");
  EXPECT_EQ(parts[3]["size"], png.size());
  const json& h = log[0]["headers"];
  EXPECT_EQ(h["x-key"], "k");
  EXPECT_EQ(h["x-empty"], "");
  EXPECT_EQ(h["x-number"], "7");
  // Even a 300008-byte body goes out with no Expect header, so the server is never asked for 100
  // Continue.
  EXPECT_FALSE(h.contains("expect"));
  EXPECT_EQ(h["user-agent"], "Penlume/2.3.0");

  // The endpoint serves back what it parsed: the file byte for byte.
  net::HttpRequest served;
  served.url = endpoint.url("/files/a.png");
  // Fetching the stored copy compares every byte, which a size check alone would not.
  EXPECT_EQ(net::http_fetch(served, 1 << 20).body, png);

  // An array of headers and a bare-number formData are accepted and add nothing, so only the file
  // part is sent.
  json array_headers = custom({{"url", endpoint.url("/data-url/up")}, {"headers", "[1]"}, {"formData", "7"}});
  EXPECT_EQ(upload(array_headers, image), json({{"url", endpoint.url("/files/a.png")}}));
  EXPECT_EQ(endpoint.log().back()["parts"].size(), 1u);
}

TEST_F(Upload, TheAddressIsFoundWhereTheSettingsSay) {
  std::string first_200;
  for (int i = 0; i < 200; ++i) first_200 += "太";
  // 8 characters of prefix plus 192 brackets make 200 characters, the same length as first_200,
  // the amount of body that an error message keeps.
  std::string nested_200 = "{\"data\":" + std::string(192, '[');
  // urlPath is dotted, with empty segments skipped and "+0" read as 0. An index past the end or
  // too large, or a number used on an object, finds nothing. urlPrefix goes in front of what is
  // found; without it, a path starting with / is not accepted.
  struct Case {
    std::string mode;
    json extra;
    json want;
  } cases[] = {
      {"data-url", json::object(), {{"url", endpoint.url("/files/a.png")}}},
      {"data-path", {{"urlPrefix", "https://cdn.example"}}, {{"url", "https://cdn.example/files/a.png"}}},
      {"data-path", json::object(), {{"error", kNoUrl + std::string(R"({"data":{"url":"/files/a.png"}})")}}},
      {"links", {{"urlPath", "data.links.0"}}, {{"url", endpoint.url("/files/a.png")}}},
      {"links", {{"urlPath", ".data..links.+0."}}, {{"url", endpoint.url("/files/a.png")}}},
      {"links", {{"urlPath", "data.links.1"}, {"urlPrefix", "p:"}}, {{"url", "p:second"}}},
      {"links", {{"urlPath", "data.links.2"}}, {{"error", kNoUrl + std::string(R"({"data":{"links":[")")
                                                       + endpoint.url("/files/a.png") + R"(","second"]}})"}}},
      {"links", {{"urlPath", "data.links.99999999999999999999999"}}, {{"error", nullptr}}},
      {"keyed", {{"urlPath", "data.0"}}, {{"error", nullptr}}},
      {"plain", json::object(), {{"url", endpoint.url("/files/a.png")}}},
      {"ok", json::object(), {{"error", kNoUrl + std::string("ok")}}},
      {"spaced", json::object(), {{"error", nullptr}}},
      {"bad-utf8", json::object(), {{"error", kNoUrl + std::string("o\xEF\xBF\xBDk")}}},
      {"e413", json::object(), {{"error", "上传接口返回 413：" + first_200}}},
      {"endless", json::object(), {{"error", kNoUrl}}},
      {"nested", json::object(), {{"error", kNoUrl + nested_200}}},
  };
  for (const auto& c : cases) {
    json fields = {{"url", endpoint.url("/" + c.mode + "/up")}};
    fields.update(c.extra);
    json got = upload(custom(fields), image);
    // A null error in the table means only the leading message is checked, since the body shown
    // after it varies.
    if (c.want.contains("error") && c.want["error"].is_null()) {
      EXPECT_EQ(got.value("error", "").rfind(kNoUrl, 0), 0u) << c.mode << " " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.mode << " " << c.extra;
    }
  }
}

TEST_F(Upload, OnlyRegularFilesAreSentEachWithItsType) {
  // A pipe, a folder and a missing file are each refused with the OS message and number, and no
  // request is sent.
  ASSERT_EQ(::mkfifo((dir / "pics" / "pipe.png").c_str(), 0600), 0);
  json settings = custom({{"url", endpoint.url("/data-url/up")}});
  EXPECT_EQ(upload(settings, dir / "pics" / "pipe.png"), json({{"error", "Invalid argument (os error 22)"}}));
  EXPECT_EQ(upload(settings, dir / "pics"), json({{"error", "Is a directory (os error 21)"}}));
  EXPECT_EQ(upload(settings, dir / "none.png"), json({{"error", "No such file or directory (os error 2)"}}));
  EXPECT_TRUE(endpoint.log().empty());

  // Extensions match in any case, tiff and names with no extension fall back to
  // application/octet-stream, and a name with CJK text and a space is sent unchanged.
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {{"b.JPG", "image/jpeg"}, {"c.jpeg", "image/jpeg"}, {"d.gif", "image/gif"}, {"e.webp", "image/webp"},
               {"f.svg", "image/svg+xml"}, {"g.bmp", "image/bmp"}, {"h.tiff", "application/octet-stream"},
               {"noext", "application/octet-stream"}, {"图 1.png", "image/png"}};
  // Each upload adds one log line in case order, which the loop below uses to pair lines with
  // cases.
  for (const auto& c : cases) upload(settings, write_file(dir / "pics" / c.name, "x"));
  std::vector<json> log = endpoint.log();
  ASSERT_EQ(log.size(), std::size(cases));
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["parts"][0]["type"], cases[i].type) << cases[i].name;
    EXPECT_EQ(log[i]["parts"][0]["filename"], cases[i].name) << cases[i].name;
  }
}

TEST_F(Upload, QuotesAndLineBreaksInNamesStayInsideThem) {
  fs::path odd = write_file(dir / "pics" / "a\"b\r\nX-Injected: 1.png", "x");
  upload(custom({{"url", endpoint.url("/data-url/up")}, {"formData", R"({"k\"\r\nX-Injected: 1": "v"})"}}), odd);
  std::vector<json> log = endpoint.log();
  ASSERT_EQ(log.size(), 1u);
  ASSERT_EQ(log[0]["parts"].size(), 2u) << log[0];
  // A quote, CR and LF become %22, %0D and %0A in both field and file names, while colon and space
  // stay. Exactly two parts means no extra part was formed.
  EXPECT_EQ(log[0]["parts"][0]["name"], "k%22%0D%0AX-Injected: 1");
  EXPECT_EQ(log[0]["parts"][0]["value"], "v");
  EXPECT_EQ(log[0]["parts"][1]["filename"], "a%22b%0D%0AX-Injected: 1.png");
  EXPECT_EQ(log[0]["parts"][1]["size"], 1);
}

TEST_F(Upload, APastedPictureIsStoredThenUploaded) {
  // Uses the same data folder, with the export commands that provide save_image. The bytes go in
  // the raw body; the name, document and upload flag go in x- headers.
  CommandApp images{dir / "data", register_export_commands};
  std::string doc = (dir / "notes" / "doc.md").string();
  auto save = [&](const std::string& mode) {
    images.set_settings({{"uploadMode", "picgo"}, {"picgoUrl", picgo.url("/" + mode + "/upload")}});
    Answer a = images.raw("save_image", png, {{"x-name", "shot.png"}, {"x-doc", doc}, {"x-upload", "1"}});
    EXPECT_TRUE(a.ok) << a.error;
    return a.value();
  };
  std::string local = (dir / "notes" / "assets" / "shot.png").string();
  // The picture is stored in an assets folder beside the document, and after upload src is the
  // remote address.
  EXPECT_EQ(save("ok"), json({{"local", local}, {"src", picgo.url("/files/shot.png")}, {"uploaded", true}}));
  // A second save of the same name gets a -1 suffix. When the upload fails, the error comes with a
  // src relative to the document.
  EXPECT_EQ(save("fail"), json({{"error", "PicGo 上传失败：图床拒绝了"},
                                {"local", (dir / "notes" / "assets" / "shot-1.png").string()},
                                {"src", "assets/shot-1.png"}}));
  // PicGo was given the stored file's path.
  EXPECT_EQ(picgo.log().at(0)["file"], local);
}

// The whole-exchange limit ends a host that never answers, while other commands still answer.
TEST(UploadStall, TheLimitEndsItAndOtherCommandsAnswerMeanwhile) {
  fs::path dir = scratch_dir() / unique_id("stall");
  NodeServer endpoint("upload_endpoint.js", dir / "endpoint.log");
  fs::path image = write_file(dir / "a.png", "png");
  CommandTable table;
  // The limit of 2 ends the stall quickly. Settings commands are added so a second command can run
  // meanwhile.
  net::register_upload_image(table, 2);
  register_settings_commands(table);
  AppState state(dir / "data", Settings{});
  state.settings.with([&](Settings& s) {
    s.values = {{"uploadMode", "custom"}, {"customUpload", {{"url", endpoint.url("/stalled/up")}}}};
  });
  FakeShell shell;
  Dispatcher dispatcher(table, state, shell);
  auto send = [&](const std::string& name, json args) {
    auto r = std::make_shared<RecordingResponder>();
    Request req;
    req.command = name;
    req.args = std::move(args);
    req.responder = r;
    dispatcher.dispatch_command(std::move(req));
    return r;
  };
  auto upload = send("upload_image", {{"file", image.string()}});
  // Once the endpoint holds the whole request, only the limit can end the upload.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60); endpoint.log().empty();) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the upload never reached the endpoint";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // get_settings must answer while the upload is still pending, so the dispatcher does not hold it
  // behind the upload.
  auto settings = send("get_settings", json::object());
  settings->wait();
  EXPECT_EQ(json::parse(settings->replies.at(0).body)["uploadMode"], "custom");
  // This check comes after the settings answer, so it shows the upload was still open at that
  // point.
  EXPECT_TRUE(upload->replies.empty());
  upload->wait();
  ASSERT_EQ(upload->replies.size(), 1u);
  // A stall after the request is sent is reported with the timeout wording used once connected.
  EXPECT_EQ(json::parse(upload->replies[0].body), json({{"error", "连接超时：请检查网络或代理"}}));
}

}  // namespace
}  // namespace penlume::testing
