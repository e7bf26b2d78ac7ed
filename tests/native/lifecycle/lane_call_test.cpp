#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "shell/lane_call.h"
#include "shell/lane_protocol.h"
#include "shell/sealed_bytes.h"

namespace penlume::shell {
namespace {

// A message as the web process's extension sends it; `fds` descriptors of the body.
WebKitUserMessage* message(GVariant* params, int fds = 0) {
  GUnixFDList* list = nullptr;
  if (fds > 0) {
    list = g_unix_fd_list_new();
    for (int i = 0; i < fds; ++i) {
      int fd = sealed_copy("body", 4);
      g_unix_fd_list_append(list, fd, nullptr);
      ::close(fd);
    }
  }
  WebKitUserMessage* m = webkit_user_message_new_with_fd_list(kLaneCall, params, list);
  if (list) g_object_unref(list);
  return WEBKIT_USER_MESSAGE(g_object_ref_sink(m));
}

TEST(LaneCall, AWellFormedCallIsRead) {
  WebKitUserMessage* m = message(
      g_variant_new(kLaneCallType, "save_image%00x", R"({"X-Name":"a%20b.png","Content-Type":"image/png","X-Penlume-Key":"k"})",
                    "secret"),
      1);
  auto call = read_lane_call(m);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, std::string("save_image\0x", 12)) << "a NUL crosses escaped and is kept";
  EXPECT_EQ(call->key, "secret");
  // Names in lower case, as the scheme's headers are; a key sent among them is not a header.
  EXPECT_EQ(call->headers, (std::map<std::string, std::string>{{"content-type", "image/png"}, {"x-name", "a%20b.png"}}));
  ASSERT_GE(call->body_fd, 0);
  EXPECT_EQ(read_sealed(call->body_fd), "body");
  ::close(call->body_fd);
  g_object_unref(m);
}

TEST(LaneCall, MalformedCallsAreRefused) {
  struct Case {
    const char* what;
    GVariant* params;
    int fds;
  } cases[] = {
      {"no parameters", nullptr, 0},
      {"parameters of another shape", g_variant_new("(ss)", "a", "{}"), 0},
      {"headers that are not JSON", g_variant_new(kLaneCallType, "a", "{", "k"), 0},
      {"headers that are not an object", g_variant_new(kLaneCallType, "a", "[]", "k"), 0},
      {"a header that is not text", g_variant_new(kLaneCallType, "a", R"({"x-index":3})", "k"), 0},
      {"two bodies", g_variant_new(kLaneCallType, "a", "{}", "k"), 2},
  };
  for (const Case& c : cases) {
    WebKitUserMessage* m = message(c.params, c.fds);
    EXPECT_FALSE(read_lane_call(m)) << c.what;
    g_object_unref(m);
  }
}

}  // namespace
}  // namespace penlume::shell
