/*
 * Tests how an IPC request is decoded. command_name_of percent-decodes the request path without
 * its leading "/", keeping a decoded NUL and leaving malformed escapes as they stand; shown_name
 * escapes a NUL for display. read_arguments fills a Request from its body according to the content
 * type and returns refusal text, or nothing when the body is read.
 */
#include <gtest/gtest.h>

#include "main/json_parse.h"
#include "shell/ipc_call.h"

namespace penlume::shell {
namespace {

using namespace std::string_literals;

// depth counts the outer object, so depth 3 gives {"list":[[]]}.
std::string nested_body(std::size_t depth) {
  // The body object itself is the first level.
  return "{\"list\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

Request json_request(const std::string& name) {
  Request r;
  r.command = name;
  r.headers["content-type"] = "application/json";
  return r;
}

TEST(IpcCall, CommandNamesArePercentDecodedKeepingNul) {
  struct Case {
    const char* path;
    std::string name;
  } cases[] = {
      {"/plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"/save_file", "save_file"},
      {"/no%00such", "no\0such"s},
      {"/%E4%BD%A0", "你"},
      {"/%zz%4", "%zz%4"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(command_name_of(c.path), c.name) << c.path;
  EXPECT_EQ(shown_name("no\0such"s), "no\\0such");
}

TEST(IpcCall, BodiesNestedPastTheLimitAreRefusedAndOthersRead) {
  struct Case {
    std::size_t depth;
    bool accepted;
  } cases[] = {{kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}, {100000, false}, {1000000, false}};
  for (const auto& c : cases) {
    Request r = json_request("draft_save");
    auto refused = read_arguments(r, nested_body(c.depth));
    // read_arguments returns nothing when it accepts the body.
    EXPECT_EQ(!refused, c.accepted) << c.depth;
    if (refused) {
      EXPECT_EQ(refused->rfind("invalid args for command `draft_save`: ", 0), 0u) << *refused;
      EXPECT_NE(refused->find("nesting deeper than 512 levels"), std::string::npos) << *refused;
    }
  }
}

TEST(IpcCall, BodyShapesDecideTheArguments) {
  Request repeated = json_request("save_file");
  // A repeated key does not refuse the body; its parent is recorded as a JSON pointer.
  EXPECT_FALSE(read_arguments(repeated, R"({"args": {"content": "a", "content": "b"}})"s));
  EXPECT_EQ(repeated.repeated_keys, (std::set<std::string>{"/args"}));

  Request listed = json_request("x");
  EXPECT_EQ(read_arguments(listed, "[1]"s), "invalid args for command `x`: the body is not a JSON object");

  Request untyped;
  untyped.command = "get_settings";
  // With no content type, an empty body gives an empty object as arguments.
  EXPECT_FALSE(read_arguments(untyped, ""s));
  EXPECT_EQ(untyped.args, json::object());

  Request bytes;
  bytes.command = "write_binary";
  bytes.headers["content-type"] = "application/octet-stream";
  // An octet-stream body is kept as raw bytes, NUL included, and is not parsed.
  EXPECT_FALSE(read_arguments(bytes, "{\"a\":\0}"s));
  EXPECT_TRUE(bytes.raw);
  EXPECT_EQ(bytes.bytes.view(), "{\"a\":\0}"s);
}

}  // namespace
}  // namespace penlume::shell
