#include "shell/local_file_answer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace penlume::shell {
namespace {

// With no reserved characters allowed, GLib percent-encodes every character outside the unreserved
// set, slashes and spaces included. The answerer must therefore decode the whole path.
std::string asset_url(const std::filesystem::path& p) {
  char* encoded = g_uri_escape_string(p.c_str(), nullptr, FALSE);
  std::string url = std::string("asset://localhost/") + encoded;
  g_free(encoded);
  return url;
}

std::map<std::string, std::string> headers_of(const LocalAnswer& a) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : a.head.headers) out[name] = value;
  return out;
}

// Closes the answer's descriptor when the case ends, even if an assertion fails first. A negative
// fd means nothing was opened.
struct Closed {
  LocalAnswer answer;
  ~Closed() {
    if (answer.fd >= 0) ::close(answer.fd);
  }
};

// Error answers must carry the same origin, sandbox and nosniff headers as successful ones. A
// descriptor is open only for 200 and 206. A directory, a missing file, a FIFO and an escaped NUL
// after the name all give 404.
TEST(LocalFileAnswer, EveryAnswerIsForThePageOnlyAndRunsNothing) {
  testing::TempHome home;
  auto page = home.write("notes/page.html", "<script>fetch('asset://localhost/etc/passwd')</script>");
  auto fifo = home.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string url, range;
    int status;
  };
  // A FIFO must answer at once: an open without O_NONBLOCK would wait for a writer forever.
  for (const Case& c : std::vector<Case>{{asset_url(page), "", 200},
                                         {asset_url(page), "bytes=0-3", 206},
                                         {asset_url(page), "bytes=900-", 416},
                                         {asset_url(home.path("notes")), "", 404},
                                         {asset_url(home.path("missing.png")), "", 404},
                                         {asset_url(fifo), "", 404},
                                         {asset_url(page) + "%00x", "", 404}}) {
    Closed got{answer_local_file(c.url, c.range)};
    auto headers = headers_of(got.answer);
    EXPECT_EQ(got.answer.head.status, c.status) << c.url << " " << c.range;
    EXPECT_EQ(headers["Access-Control-Allow-Origin"], "penlume://app") << c.url;
    EXPECT_EQ(headers["Content-Security-Policy"], "sandbox") << c.url;
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff") << c.url;
    EXPECT_EQ(got.answer.fd >= 0, c.status == 200 || c.status == 206) << c.url;
  }
}

TEST(LocalFileAnswer, RangesNameTheSpanToSend) {
  testing::TempHome home;
  auto file = home.write("a b.txt", "0123456789");
  struct Case {
    std::string range;
    int status;
    std::uint64_t offset, length;
    std::string content_range;
  };
  for (const Case& c : std::vector<Case>{{"", 200, 0, 10, ""},
                                         {"bytes=2-4", 206, 2, 3, "bytes 2-4/10"},
                                         {"bytes=7-", 206, 7, 3, "bytes 7-9/10"},
                                         {"bytes=-4", 206, 6, 4, "bytes 6-9/10"},
                                         {"bytes=5-99", 206, 5, 5, "bytes 5-9/10"},
                                         {"bytes=10-", 416, 0, 0, "bytes */10"},
                                         {"bytes=1-2,4-5", 416, 0, 0, "bytes */10"}}) {
    Closed got{answer_local_file(asset_url(file), c.range)};
    EXPECT_EQ(got.answer.head.status, c.status) << c.range;
    EXPECT_EQ(headers_of(got.answer)["Content-Range"], c.content_range) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(got.answer.offset, c.offset) << c.range;
      EXPECT_EQ(got.answer.length, c.length) << c.range;
      EXPECT_EQ(got.answer.head.content_type, "text/plain; charset=utf-8");
    }
  }
}

}  // namespace
}  // namespace penlume::shell
