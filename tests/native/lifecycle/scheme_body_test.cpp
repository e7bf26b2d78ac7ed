/*
 * Tests the GInputStream bodies served to custom-scheme requests: a whole string in memory, and a
 * span of an open file descriptor. drain reads a stream asynchronously on its own main loop until
 * end of stream or an error. It checks that the bytes arrive complete and that no single read
 * returns more than kSchemeReadLimit, even though 8 KiB is asked for.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/body_stream.h"
#include "support/temp_home.h"

namespace penlume::shell {
namespace {

// Reads a stream to its end the way WebKit does: asynchronous reads of 8 KiB on a main loop.
struct Drained {
  std::string bytes;
  std::size_t largest_read = 0;
  std::string error;
};

// Asks for the next read. The buffer lives inside the Reader, which stays on drain's stack until
// the loop quits, so it outlives each pending read.
struct Reader {
  GInputStream* stream;
  GMainLoop* loop;
  char buffer[8192];
  Drained out;

  void next() {
    g_input_stream_read_async(stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, nullptr, &Reader::got, this);
  }
  static void got(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<Reader*>(data);
    GError* error = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    // Zero means end of stream and a negative value means an error. Either one stops the loop, and
    // only an error leaves a message.
    if (n <= 0) {
      if (error) r->out.error = error->message;
      g_clear_error(&error);
      g_main_loop_quit(r->loop);
      return;
    }
    r->out.bytes.append(r->buffer, static_cast<std::size_t>(n));
    r->out.largest_read = std::max(r->out.largest_read, static_cast<std::size_t>(n));
    r->next();
  }
};

Drained drain(GInputStream* stream) {
  // The main loop is private to this drain, so callbacks run only while g_main_loop_run is active.
  Reader reader{stream, g_main_loop_new(nullptr, FALSE), {}, {}};
  reader.next();
  g_main_loop_run(reader.loop);
  g_main_loop_unref(reader.loop);
  return reader.out;
}

// Position-dependent bytes, so a span that is shifted, repeated or misplaced fails the comparison.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; i++) s[i] = static_cast<char>((i * 131 + i / 7919) & 0xff);
  return s;
}

TEST(SchemeBody, AMemoryBodyArrivesWholeInReadsSmallEnoughToTravelInline) {
  // Covers empty, one byte, two adjacent sizes and 5 MiB.
  for (std::size_t size : {0u, 1u, 3840u, 3841u, 5u << 20}) {
    std::string body = pattern(size);
    GInputStream* stream = memory_body_stream(body);
    Drained got = drain(stream);
    g_object_unref(stream);
    EXPECT_EQ(got.error, "") << size;
    EXPECT_TRUE(got.bytes == body) << size;
    EXPECT_LE(got.largest_read, kSchemeReadLimit) << size;
  }
}

TEST(SchemeBody, AFileSpanArrivesWholeAcrossItsReadBlocks) {
  testing::TempHome home;
  const std::string content = pattern((3u << 20) + 12345);
  auto file = home.write("big.bin", content);
  struct Span {
    std::uint64_t offset, length;
  };
  // Whole, inside the first block, across block edges, the last byte, nothing.
  for (Span s : std::vector<Span>{{0, content.size()}, {10, 100}, {(1u << 20) - 3, (2u << 20) + 7},
                                  {content.size() - 1, 1}, {5, 0}}) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    GInputStream* stream = file_body_stream(fd, s.offset, s.length);
    Drained got = drain(stream);
    g_object_unref(stream);
    EXPECT_EQ(got.error, "") << s.offset;
    EXPECT_TRUE(got.bytes == content.substr(s.offset, s.length)) << s.offset << "+" << s.length;
    EXPECT_LE(got.largest_read, kSchemeReadLimit);
  }
}

TEST(SchemeBody, AFileCutShortWhileServedEndsWhereTheFileNowEnds) {
  testing::TempHome home;
  const std::string content = pattern(3u << 20);
  auto file = home.write("shrinks.bin", content);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  GInputStream* stream = file_body_stream(fd, 0, content.size());
  // The file shrinks to 1000 bytes after the stream is made for 3 MiB. The stream must end cleanly
  // at the new end instead of reporting an error.
  ASSERT_EQ(::truncate(file.c_str(), 1000), 0);
  Drained got = drain(stream);
  g_object_unref(stream);
  EXPECT_EQ(got.error, "");
  EXPECT_TRUE(got.bytes == content.substr(0, 1000));
}

}  // namespace
}  // namespace penlume::shell
