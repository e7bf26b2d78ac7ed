/*
 * Tests how a second launch's arguments and folder are turned into a message and back. Each case
 * runs encode_launch_message and then parse_launch_message, so the encoder and parser are checked
 * together. Parsing accepts only an object with exactly an "args" array of strings, at least one
 * element, and a string "cwd". Anything else gives an empty result.
 */
#include <gtest/gtest.h>

#include "shell/single_instance_message.h"

namespace penlume::shell {
namespace {

TEST(LaunchMessage, RoundTripsArgumentsAndFolder) {
  // Non-ASCII text and an empty argument must come back byte for byte.
  SecondLaunch in{{"/usr/bin/penlume", "notes.md", "--x", "笔记.md", ""}, "/home/u/文档"};
  auto out = parse_launch_message(encode_launch_message(in));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->args, in.args);
  EXPECT_EQ(out->cwd, in.cwd);
}

TEST(LaunchMessage, BytesThatAreNotUtf8TravelAsReplacement) {
  // The encoder turns invalid UTF-8 into the three-byte replacement sequence instead of failing,
  // so the message still parses.
  auto out = parse_launch_message(encode_launch_message({{"p", "a\xFF.md"}, "/d\xFE"}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->args[1], "a\xEF\xBF\xBD.md");
  EXPECT_EQ(out->cwd, "/d\xEF\xBF\xBD");
}

// Rejected here: an empty args array, a wrong type or null, an unknown extra key, an escaped NUL
// inside any string, text after the object, and raw invalid UTF-8 in the message itself.
TEST(LaunchMessage, AnythingButTheExactShapeIsDropped) {
  const char* bad[] = {
      "",
      "not json",
      "[\"penlume\"]",
      "{\"args\": [\"penlume\"]}",
      "{\"cwd\": \"/\"}",
      "{\"args\": [], \"cwd\": \"/\"}",
      "{\"args\": \"penlume\", \"cwd\": \"/\"}",
      "{\"args\": [\"penlume\", 5], \"cwd\": \"/\"}",
      "{\"args\": [\"penlume\"], \"cwd\": null}",
      "{\"args\": [\"penlume\"], \"cwd\": \"/\", \"extra\": 1}",
      "{\"args\": [\"penlume\", \"a\\u0000.md\"], \"cwd\": \"/\"}",
      "{\"args\": [\"penlume\"], \"cwd\": \"/\\u0000\"}",
      "{\"args\": [\"penlume\"], \"cwd\": \"/\"} trailing",
      "{\"args\": [\"\xFF\"], \"cwd\": \"/\"}",
  };
  for (const char* msg : bad) EXPECT_FALSE(parse_launch_message(msg)) << msg;
  // An empty cwd is still a well-formed message.
  EXPECT_TRUE(parse_launch_message("{\"args\": [\"penlume\"], \"cwd\": \"\"}"));
}

// Nesting deeper than 512 levels is refused. The 100000-deep case would exhaust the stack if the
// parser recursed per level.
TEST(LaunchMessage, DeeplyNestedMessagesAreDroppedWithoutRecursion) {
  for (std::size_t depth : {513u, 100000u}) {
    std::string msg = "{\"args\": [\"penlume\", " + std::string(depth, '[') + std::string(depth, ']') + "], \"cwd\": \"/\"}";
    EXPECT_FALSE(parse_launch_message(msg)) << depth;
  }
}

TEST(LaunchMessage, OversizedMessagesAreDropped) {
  // One argument of kMaxLaunchMessage bytes plus the JSON framing is already past the limit.
  SecondLaunch big{{"penlume", std::string(kMaxLaunchMessage, 'a')}, "/"};
  EXPECT_FALSE(parse_launch_message(encode_launch_message(big)));
}

}  // namespace
}  // namespace penlume::shell
