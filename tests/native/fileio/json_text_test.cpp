#include <gtest/gtest.h>

#include <string>

#include "fileio/json_text.h"

namespace penlume::testing {
namespace {

// The page parses either text alike only if they are the same bytes: every character dump
// escapes, at the ends of a string and between runs, in keys and nested values.
TEST(JsonText, IsDumpsTextByteForByte) {
  std::string controls;
  for (int c = 0; c < 0x20; c++) controls += static_cast<char>(c);
  const json cases[] = {
      json("plain"),
      json(""),
      json("\"quoted\" and \\ back\\"),
      json(controls + "\x7f" + controls),
      json("\n开头与结尾\t"),
      json("emoji \xF0\x9F\x98\x80 and 中文\r\n"),
      json::array({1, -2.5, 1e300, true, nullptr, json::array(), json::object()}),
      json{{"content", "line\nline\"\\"}, {"key\"\n", {{"inner", "\b\f"}}}, {"size", 102400u}},
      json::array({json{{"error", "打开失败：\"x\""}}, json{{"path", "/tmp/a\tb.md"}, {"bom", false}}}),
  };
  for (const json& v : cases) EXPECT_EQ(json_text(v), v.dump()) << v.dump();
}

TEST(JsonText, RefusesTextThatIsNotUtf8AsDumpDoes) {
  for (const char* bad : {"\xff", "ok \xc3", "\xed\xa0\x80 surrogate"}) {
    EXPECT_THROW(json_text(json{{"content", bad}}), json::type_error) << bad;
    EXPECT_THROW(json_text(json{{bad, 1}}), json::type_error) << bad;
  }
}

}  // namespace
}  // namespace penlume::testing
