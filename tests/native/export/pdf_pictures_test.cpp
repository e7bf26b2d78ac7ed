#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "main/command_groups.h"
#include "main/paths.h"
#include "support/command_app.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

// Each picture's source in the markup, with an asset address read back as the file it names.
std::vector<std::string> sources(const std::string& html) {
  // Only double-quoted values match, so this also checks that rewritten sources come back
  // double-quoted even where the input used single quotes.
  static const std::regex src("src=\"([^\"]*)\"");
  const std::string prefix = "asset://localhost/";
  std::vector<std::string> out;
  for (std::sregex_iterator it(html.begin(), html.end(), src), end; it != end; ++it) {
    std::string s = (*it)[1];
    // rfind at position 0 tests for the prefix; a match becomes "file " plus the percent-decoded
    // remainder, and anything else is kept verbatim.
    out.push_back(s.rfind(prefix, 0) == 0 ? "file " + percent_decode(s.substr(prefix.size())) : s);
  }
  return out;
}

TEST(PdfPictureAddresses, LocalPicturesAreShownFromTheirFilesAndEqualBytesShareOne) {
  testing::TempHome home;
  std::string root = home.root().string();
  fs::path a = home.write("notes/pics/a b.png", "same picture bytes");
  home.write("notes/pics/copy.png", "same picture bytes");
  // The same length as the first two files but different bytes, so sharing must rest on content
  // and not on size.
  fs::path other = home.write("notes/pics/other.png", "other picture byte");  // the same size
  fs::path amp = home.write("notes/x&y.gif", "gif");
  home.write("notes/secret.txt", "key");
  ASSERT_EQ(::mkfifo(home.path("notes/fifo.png").c_str(), 0644), 0);
  fs::resize_file(home.write("notes/big.png", ""), 65ull << 20);
  std::string doc = root + "/notes/doc.md";
  auto file = [](const fs::path& f) { return "file " + f.string(); };
  struct Case {
    std::string html;
    json doc_path;
    std::vector<std::string> expected;
  } cases[] = {
      {"<img src=\"pics/a%20b.png\"><img alt=\"c\" src='pics/copy.png'><img src=\"pics/other.png\">", doc,
       {file(a), file(a), file(other)}},
      {"<img src=\"file://" + root + "/notes/pics/copy.png\"><img src=\"asset://localhost/%2F" + root.substr(1) +
           "/notes/pics/a%20b.png\">",
       nullptr, {file(home.path("notes/pics/copy.png")), file(home.path("notes/pics/copy.png"))}},
      {"<img src=\"x&amp;y.gif\">", doc, {file(amp)}},
      {"<img src=\"pics/a%20b.png\">", nullptr, {"pics/a%20b.png"}},
      {"<img src=\"missing.png\"><img src=\"secret.txt\"><img src=\"fifo.png\"><img src=\"big.png\">", doc,
       {"missing.png", "secret.txt", "fifo.png", "big.png"}},
      {"<img src=\"https://example.com/a.png\"><img src=\"data:image/png;base64,AA\">", doc,
       {"https://example.com/a.png", "data:image/png;base64,AA"}},
  };
  testing::CommandApp app(home.path("data"), register_export_commands);
  // Case one maps copy.png to a b.png and case two maps a b.png to copy.png, so the shared address
  // is that of whichever equal file comes first in the call.
  for (const auto& c : cases) {
    auto r = app.call("pdf_picture_addresses", {{"html", c.html}, {"docPath", c.doc_path}});
    ASSERT_TRUE(r.ok) << c.html << ": " << r.error;
    EXPECT_EQ(r.reply.kind, Reply::Kind::Bytes) << c.html;
    EXPECT_EQ(sources(r.reply.body), c.expected) << c.html << " -> " << r.reply.body;
  }
  // Only the sources change.
  auto r = app.call("pdf_picture_addresses", {{"html", "<p>a</p><img alt=\"x\" src=\"pics/other.png\" width=\"3\"><p>b</p>"}, {"docPath", doc}});
  // The whole path, leading slash included, goes through percent_encode after the prefix, while
  // the alt and width attributes and the paragraphs around the picture come back byte for byte.
  EXPECT_EQ(r.reply.body, "<p>a</p><img alt=\"x\" src=\"asset://localhost/" + percent_encode(other.string()) + "\" width=\"3\"><p>b</p>");
}

}  // namespace
}  // namespace penlume
