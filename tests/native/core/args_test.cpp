/*
 * Checks how Args turns request members into values. A wrong or missing value raises a
 * CommandError whose text names the key and command, while absent or null optionals and unknown
 * members are accepted.
 */
#include <gtest/gtest.h>

#include "main/args.h"

namespace penlume {
namespace {

Request json_request(const std::string& cmd, json body) {
  Request r;
  r.command = cmd;
  r.args = std::move(body);
  return r;
}

// A decode that wrongly succeeds returns "<no failure>", so it fails the comparison instead of
// passing.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "<no failure>";
}

TEST(Args, RejectionTexts) {
  struct Case {
    const char* name;
    json body;
    // Set to mark the request as a bytes payload rather than JSON arguments.
    bool raw;
    std::function<void(const Args&)> decode;
    std::string expected;
  } cases[] = {
      {"missing key", json::object(), false, [](const Args& a) { a.text("path"); },
       "invalid args `path` for command `open_path`: command open_path missing required key path"},
      {"number for text", json{{"path", 5}}, false, [](const Args& a) { a.text("path"); },
       "invalid args `path` for command `open_path`: invalid type: integer `5`, expected a string"},
      {"bytes body", json::object(), true, [](const Args& a) { a.text("path"); },
       "invalid args `path` for command `open_path`: command open_path expected a value for key path "
       "but the IPC call used a bytes payload"},
      {"list with a number", json{{"path", json::array({"a", 1})}}, false,
       [](const Args& a) { a.texts("path"); },
       "invalid args `path` for command `open_path`: invalid type: integer `1`, expected a string"},
      {"optional given a bool", json{{"path", true}}, false, [](const Args& a) { a.opt_text("path"); },
       "invalid args `path` for command `open_path`: invalid type: boolean `true`, expected a string"},
  };
  // Every case decodes "path" for open_path, so the expected texts differ only after the colon.
  for (const auto& c : cases) {
    Request r = json_request("open_path", c.body);
    r.raw = c.raw;
    Args a(r);
    EXPECT_EQ(failure([&] { c.decode(a); }), c.expected) << c.name;
  }
}

TEST(Args, OptionalTextAcceptsMissingAndNull) {
  Request missing = json_request("resolve_ref", json{{"r", "x"}});
  Request null = json_request("resolve_ref", json{{"r", "x"}, {"docPath", nullptr}});
  Request given = json_request("resolve_ref", json{{"r", "x"}, {"docPath", "/a.md"}});
  EXPECT_FALSE(Args(missing).opt_text("docPath").has_value());
  // A JSON null reads as absent, the same as a missing key.
  EXPECT_FALSE(Args(null).opt_text("docPath").has_value());
  EXPECT_EQ(Args(given).opt_text("docPath").value(), "/a.md");
}

TEST(Args, UnknownMembersAreIgnored) {
  Request r = json_request("open_path", json{{"path", "/a.md"}, {"extra", 1}});
  // The extra member neither fails the decode nor changes the value read.
  EXPECT_EQ(Args(r).text("path"), "/a.md");
}

}  // namespace
}  // namespace penlume
