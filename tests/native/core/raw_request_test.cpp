/*
 * Checks header_text and raw_body. header_text percent-decodes a header and gives empty text for
 * raw non-ASCII or control bytes. raw_body takes only a request that carries raw bytes.
 */
#include <gtest/gtest.h>

#include "main/raw_request.h"

namespace penlume {
namespace {

TEST(HeaderText, DecodesOnlyPrintableValues) {
  struct Case {
    std::string value;
    std::string expected;
  } cases[] = {
      {"%E4%BD%A0", "你"},
      {"a%20b", "a b"},
      {"%zz", "%zz"},
      {"50%", "50%"},
      {"%4", "%4"},
      {"tab\there", "tab\there"},
      {"caf\xC3\xA9", ""},      // raw non-ASCII byte
      {"bell\x07", ""},         // control byte
      {"%FF%FE", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // decoded bytes that are not UTF-8
  };
  for (const auto& c : cases) {
    Request r;
    r.headers["x-name"] = c.value;
    EXPECT_EQ(header_text(r, "x-name"), c.expected) << c.value;
  }
  Request none;
  // A missing header reads as empty text.
  EXPECT_EQ(header_text(none, "x-name"), "");
}

TEST(RawBody, JsonBodyIsRejected) {
  Request json_body;
  try {
    raw_body(json_body);
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "请求格式不对");
  }
  Request bytes;
  bytes.raw = true;
  // Built with an explicit length so the leading NUL stays in the body.
  bytes.bytes = std::string("\0\x01\x02", 3);
  EXPECT_EQ(raw_body(bytes), bytes.bytes.view());
}

}  // namespace
}  // namespace penlume
