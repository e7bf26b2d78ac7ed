/*
 * Tests read_lane_call, which unpacks a WebKit user message carrying a tuple of command, headers
 * as JSON, key and inline body bytes, plus an optional list of descriptors holding the body. call
 * builds the tuple and message attaches descriptors, either sealed copies or a memfd its sender
 * could still change. pack_body puts a body above kMostInline bytes into a descriptor and smaller
 * ones inline, and a round trip checks that both read back the same. Each message is owned by its
 * test and released with g_object_unref.
 */
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "shell/lane_body.h"
#include "shell/lane_call.h"
#include "shell/lane_protocol.h"
#include "platform/sealed_bytes.h"

namespace penlume::shell {
namespace {

// A call with these parts; `inline_body` inline, else the body's descriptors.
GVariant* call(const char* command, const char* headers, const char* key, const std::string& inline_body = "") {
  // An array of one-byte elements; the @ay argument is the GVariant built right here.
  return g_variant_new("(sss@ay)", command, headers, key,
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inline_body.data(), inline_body.size(), 1));
}

// A message as the web process's extension sends it, with `fds` descriptors of a body:
// sealed ones, or one the sender could still change.
WebKitUserMessage* message(GVariant* params, int fds = 0, bool sealed = true) {
  GUnixFDList* list = nullptr;
  if (fds > 0) {
    list = g_unix_fd_list_new();
    for (int i = 0; i < fds; ++i) {
      // A sealed copy holds "body"; an unsealed memfd is the case of a body the sender could still
      // change. The local descriptor is closed because the list keeps its own duplicate.
      int fd = sealed ? sealed_copy("body", 4) : ::memfd_create("open", MFD_CLOEXEC);
      g_unix_fd_list_append(list, fd, nullptr);
      ::close(fd);
    }
  }
  WebKitUserMessage* m = webkit_user_message_new_with_fd_list(kLaneCall, params, list);
  if (list) g_object_unref(list);
  // Sinking the floating reference gives the test a reference it must unref.
  return WEBKIT_USER_MESSAGE(g_object_ref_sink(m));
}

TEST(LaneCall, AWellFormedCallIsRead) {
  WebKitUserMessage* m = message(
      call("save_image%00x", R"({"X-Name":"a%20b.png","Content-Type":"image/png","X-Penlume-Key":"k"})", "secret"), 1);
  auto read = read_lane_call(m);
  ASSERT_TRUE(read);
  // The escaped %00 is decoded, giving a 12-byte command with a NUL in it.
  EXPECT_EQ(read->command, std::string("save_image\0x", 12)) << "a NUL crosses escaped and is kept";
  EXPECT_EQ(read->key, "secret");
  // Names in lower case, as the scheme's headers are; a key sent among them is not a header.
  EXPECT_EQ(read->headers, (std::map<std::string, std::string>{{"content-type", "image/png"}, {"x-name", "a%20b.png"}}));
  // The body descriptor is handed to the caller, which closes it itself.
  ASSERT_GE(read->body.fd, 0);
  std::string body(read->body.size, '\0');
  EXPECT_TRUE(read->body.read_into(body.data()));
  EXPECT_EQ(body, "body");
  ::close(read->body.fd);
  g_object_unref(m);
}

TEST(LaneCall, BodiesComeInlineOrInAFileAndReadTheSame) {
  // Sizes: empty, a short JSON body, exactly kMostInline, which stays inline, and one byte more,
  // which goes to a descriptor.
  std::string big(kMostInline + 1, 'b');
  for (const std::string& body : {std::string(), std::string("{\"path\":\"/a\"}"), std::string(kMostInline, 'a'), big}) {
    GVariant* inline_part = nullptr;
    GUnixFDList* fds = nullptr;
    ASSERT_TRUE(pack_body(body.data(), body.size(), &inline_part, &fds));
    // A descriptor list exists only for bodies larger than kMostInline.
    EXPECT_EQ(fds != nullptr, body.size() > kMostInline) << body.size();
    WebKitUserMessage* m = WEBKIT_USER_MESSAGE(g_object_ref_sink(webkit_user_message_new_with_fd_list(
        kLaneCall, g_variant_new("(sss@ay)", "c", "{}", "k", inline_part), fds)));
    if (fds) g_object_unref(fds);
    auto read = read_lane_call(m);
    ASSERT_TRUE(read) << body.size();
    std::string back(read->body.size, '\0');
    EXPECT_TRUE(read->body.read_into(back.data()));
    EXPECT_TRUE(back == body) << body.size();
    // Inline bodies have no descriptor, so fd is negative and nothing is closed.
    if (read->body.fd >= 0) ::close(read->body.fd);
    g_object_unref(m);
  }
}

TEST(LaneCall, MalformedCallsAreRefused) {
  struct Case {
    const char* what;
    GVariant* params;
    int fds;
    // Defaults to a sealed body, so only the last case needs to say otherwise.
    bool sealed = true;
  } cases[] = {
      {"no parameters", nullptr, 0},
      {"parameters of another shape", g_variant_new("(sss)", "a", "{}", "k"), 0},
      {"headers that are not JSON", call("a", "{", "k"), 0},
      {"headers that are not an object", call("a", "[]", "k"), 0},
      {"a header that is not text", call("a", R"({"x-index":3})", "k"), 0},
      {"two bodies", call("a", "{}", "k"), 2},
      {"a body its sender could still change", call("a", "{}", "k"), 1, false},
  };
  for (const Case& c : cases) {
    WebKitUserMessage* m = message(c.params, c.fds, c.sealed);
    EXPECT_FALSE(read_lane_call(m)) << c.what;
    g_object_unref(m);
  }
}

}  // namespace
}  // namespace penlume::shell
