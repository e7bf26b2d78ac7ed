#include <gtest/gtest.h>
#include <sys/stat.h>

#include "main/command_groups.h"
#include "main/paths.h"
#include "support/command_app.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

const std::string kInvalid = "Invalid argument (os error 22)";

TEST(BinaryCommands, WriteReadAndStat) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  std::string bytes("\0\xff\x01 bytes", 9);
  fs::path target = home.path("new/sub/out.bin");
  auto written = app.raw("write_binary", bytes, {{"x-path", percent_encode(target.string())}});
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(testing::TempHome::read(target), bytes);
  EXPECT_EQ(written.value(), (json{{"mtime", file_mtime_ms(target)}, {"size", 9}}));
  EXPECT_EQ(app.call("stat_file", {{"path", target.string()}}).value(), written.value());

  auto read = app.call("read_binary", {{"path", target.string()}});
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.reply.kind, Reply::Kind::Bytes);
  EXPECT_EQ(read.reply.body, bytes);
  home.write("empty", "");
  EXPECT_EQ(app.call("read_binary", {{"path", home.path("empty").string()}}).reply.body, "");

  auto text = app.call("write_text", {{"path", home.path("out.html").string()}, {"content", "<p>中\r\n</p>"}});
  ASSERT_TRUE(text.ok);
  EXPECT_EQ(text.reply.body, "null");
  EXPECT_EQ(testing::TempHome::read(home.path("out.html")), "<p>中\r\n</p>");
  EXPECT_FALSE(app.call("write_binary", {{"path", "x"}}).ok);  // a JSON body is no file
}

TEST(BinaryCommands, FailuresCarryTheSystemText) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  ASSERT_EQ(::mkfifo(home.path("fifo").c_str(), 0644), 0);
  fs::path big = home.write("big.bin", "");
  fs::resize_file(big, (65ull << 20));
  fs::create_directories(home.path("folder"));
  struct Case {
    const char* what;
    std::string command;
    json args;
    std::string error;
  } cases[] = {
      {"a folder that does not exist", "write_text",
       {{"path", home.path("missing/out.html").string()}, {"content", "x"}}, "No such file or directory (os error 2)"},
      {"a FIFO is refused at once", "read_binary", {{"path", home.path("fifo").string()}}, kInvalid},
      {"a FIFO is never written", "write_text", {{"path", home.path("fifo").string()}, {"content", "x"}},
       "No such device or address (os error 6)"},
      {"past 64 MiB", "read_binary", {{"path", big.string()}}, "File too large (os error 27)"},
      {"a folder", "read_binary", {{"path", home.path("folder").string()}}, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto a = app.call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.error, c.error) << c.what;
  }
  for (const char* path : {"folder", "missing", "fifo"}) {
    auto a = app.call("stat_file", {{"path", home.path(path).string()}});
    ASSERT_TRUE(a.ok) << path;
    EXPECT_EQ(a.reply.body, "null") << path;
  }
}

TEST(BinaryCommands, NulInAPathIsRefusedNotCutShort) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  home.write("a.md", "keep");
  std::string cut = home.path("a.md").string() + std::string("\0.png", 5);
  std::string encoded = percent_encode(home.path("a.md").string()) + "%00.png";
  struct Case {
    const char* what;
    testing::Answer answer;
  } cases[] = {
      {"write_text", app.call("write_text", {{"path", cut}, {"content", "lost"}})},
      {"read_binary", app.call("read_binary", {{"path", cut}})},
      {"stat_file", app.call("stat_file", {{"path", cut}})},
      {"inline_images", app.call("inline_images", {{"html", ""}, {"docPath", cut}})},
      {"write_binary x-path", app.raw("write_binary", "lost", {{"x-path", encoded}})},
      {"save_image x-doc", app.raw("save_image", "lost", {{"x-doc", encoded}, {"x-name", "a.png"}})},
      {"save_image x-name", app.raw("save_image", "lost", {{"x-doc", percent_encode(home.path("d.md").string())},
                                                           {"x-name", "a.md%00.png"}})},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.answer.ok) << c.what;
    EXPECT_EQ(c.answer.error, kInvalid) << c.what;
  }
  EXPECT_EQ(testing::TempHome::read(home.path("a.md")), "keep");
  EXPECT_FALSE(fs::exists(home.path("assets")));
}

}  // namespace
}  // namespace penlume
