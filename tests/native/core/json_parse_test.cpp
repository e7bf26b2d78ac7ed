/*
 * Checks parse_json. Nesting up to kMaxJsonDepth is read, and deeper input is refused with a
 * nesting error. Malformed text carries a reason, and objects that repeat a key are listed by JSON
 * Pointer.
 */
#include "main/json_parse.h"

#include <gtest/gtest.h>

namespace penlume {
namespace {

// nested(2, '[', ']') is "[[]]".
std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

TEST(JsonParse, NestingAtTheLimitIsReadAndBeyondItRefusedWithoutRecursion) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {nested(kMaxJsonDepth, '[', ']'), true},
      {nested(kMaxJsonDepth + 1, '[', ']'), false},
      {nested(1000000, '[', ']'), false},
      {std::string(1000000, '['), false},
  };
  // A million levels, closed or not, would exhaust the stack of a recursive parser; here they must
  // only be refused.
  for (const auto& c : cases) {
    JsonParse r = parse_json(c.text);
    EXPECT_EQ(r.value.has_value(), c.accepted) << c.text.size();
    if (!c.accepted) {
      EXPECT_NE(r.error.find("nesting"), std::string::npos) << r.error;
    }
  }
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100000, '}');
  EXPECT_FALSE(parse_json(objects).value);
}

TEST(JsonParse, MalformedTextIsRefusedWithTheParsersReason) {
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "\"x\" 1", "nul"}) {
    JsonParse r = parse_json(text);
    EXPECT_FALSE(r.value) << text;
    EXPECT_FALSE(r.error.empty()) << text;
  }
}

TEST(JsonParse, ObjectsNamingAKeyTwiceAreReportedByPointer) {
  JsonParse r = parse_json(R"({"args":{"x":1,"x":2},"l":[0,{"a/b":{"q":1,"q":2}}],"ok":{"x":1}})");
  ASSERT_TRUE(r.value);
  // "a/b" appears as a~1b because JSON Pointer escapes a slash as ~1. The object under "ok"
  // repeats nothing.
  EXPECT_EQ(r.repeated_key_objects, (std::set<std::string>{"/args", "/l/1/a~1b"}));
  // A repeated key keeps its later value.
  EXPECT_EQ((*r.value)["args"]["x"], 2);
}

}  // namespace
}  // namespace penlume
