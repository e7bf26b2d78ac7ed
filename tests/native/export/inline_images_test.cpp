/*
 * Checks the inline_images command, which turns each local picture source in HTML into a base64
 * data URL and leaves every other source as written. Each case writes files under a temporary
 * home, sends markup with an optional document path, and compares the reply byte for byte with
 * markup built from the external base64 oracle.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "export/oracle.h"
#include "main/command_groups.h"
#include "support/command_app.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

// Deterministic bytes for a seed: each char keeps the low byte of one generator draw, so a file's
// content is the same on every run.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST(InlineImages, LocalPicturesBecomeDataAndNothingElseLeavesTheDisk) {
  testing::TempHome home;
  std::string root = home.root().string();
  // Three lengths cover each padding of the last group.
  fs::path png = home.write("notes/assets/a.png", random_bytes(301, 1));
  fs::path jpg = home.write("pics/b.jpg", random_bytes(302, 2));
  fs::path upper = home.write("notes/C.PNG", random_bytes(300, 3));
  fs::path amp = home.write("notes/x&y.gif", random_bytes(10, 4));
  fs::path large = home.write("notes/large.webp", random_bytes(200001, 5));  // read in several pieces
  home.write("notes/secret.txt", "key");
  home.write("notes/noext", "key");
  // A FIFO with a picture name that the last case expects left as written; it has no writer, so an
  // ordinary blocking open for reading would wait.
  ASSERT_EQ(::mkfifo(home.path("notes/fifo.png").c_str(), 0644), 0);
  fs::path big = home.write("notes/big.png", "");
  // A sparse file of 65 << 20 = 68157440 bytes; the last case expects it left alone, so a file
  // this large is not inlined.
  fs::resize_file(big, (65ull << 20));
  home.write("notes/empty.svg", "");
  std::string doc = root + "/notes/doc.md";
  // The expected source is always double-quoted, even where the input used single quotes, and its
  // payload comes from base64_of.
  auto data = [](const char* type, const fs::path& f) {
    return std::string("\"data:") + type + ";base64," + testing::base64_of(f) + "\"";
  };
  struct Case {
    std::string html;
    // A null docPath gives no folder to resolve relative sources against, so those stay as
    // written.
    json doc_path;
    std::string expected;
  } cases[] = {
      {"<p><img src=\"assets/a.png\"></p>", doc, "<p><img src=" + data("image/png", png) + "></p>"},
      {"<img src=\"assets/a.png\">", nullptr, "<img src=\"assets/a.png\">"},
      {"<img alt=\"b\" src='file://" + jpg.string() + "' width=\"3\">", nullptr,
       "<img alt=\"b\" src=" + data("image/jpeg", jpg) + " width=\"3\">"},
      {"<img src=\"asset://localhost/" + std::string("%2F") + root.substr(1) + "/notes/C.PNG\">", nullptr,
       "<img src=" + data("image/png", upper) + ">"},
      {"<img src=\"x&amp;y.gif\">", doc, "<img src=" + data("image/gif", amp) + ">"},
      {"<img src=\"large.webp\" a><img src=\"large.webp\">", doc,
       "<img src=" + data("image/webp", large) + " a><img src=" + data("image/webp", large) + ">"},
      {"<img src=\"empty.svg\">", doc, "<img src=\"data:image/svg+xml;base64,\">"},
      {"<IMG src=\"assets/a.png\"><img SRC=\"assets/a.png\"><img data-src=\"assets/a.png\">", doc,
       "<IMG src=\"assets/a.png\"><img SRC=\"assets/a.png\"><img data-src=\"assets/a.png\">"},
      {"<img src=\"HTTPS://example.com/a.png\"><img src=\"data:image/png;base64,AA\">", doc,
       "<img src=\"HTTPS://example.com/a.png\"><img src=\"data:image/png;base64,AA\">"},
      {"<img src=\"missing.png\"><img src=\"assets\">", doc, "<img src=\"missing.png\"><img src=\"assets\">"},
      {"<img src=\"file://" + root + "/notes/secret.txt\"><img src=\"file://" + root + "/notes/noext\">", doc,
       "<img src=\"file://" + root + "/notes/secret.txt\"><img src=\"file://" + root + "/notes/noext\">"},
      {"<img src=\"fifo.png\"><img src=\"big.png\">", doc, "<img src=\"fifo.png\"><img src=\"big.png\">"},
  };
  // Replies come from the export commands registered on an app whose data folder sits in the
  // temporary home.
  testing::CommandApp app(home.path("data"), register_export_commands);
  for (const auto& c : cases) {
    auto a = app.call("inline_images", {{"html", c.html}, {"docPath", c.doc_path}});
    // Sources that cannot be inlined are not errors: every case must succeed, including those left
    // unchanged.
    ASSERT_TRUE(a.ok) << c.html << ": " << a.error;
    EXPECT_EQ(a.reply.kind, Reply::Kind::Bytes) << c.html;
    EXPECT_EQ(a.reply.body, c.expected) << c.html;
  }
}

}  // namespace
}  // namespace penlume
