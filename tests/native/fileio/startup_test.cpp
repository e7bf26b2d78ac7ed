/*
 * Runs startup_state against settings built in memory and files in a temporary home, then checks
 * the JSON it answers: docs for command-line files, sessionDocs for restored tabs or the lastFile
 * fallback, drafts offered from the drafts folder, and the active index. Each start call builds
 * fresh Settings pointed at data/settings.json and a new AppState over data, so only files written
 * into the home carry over between calls in one test. One test reads settings.json back to see the
 * recent list and lastFile that startup writes.
 */
#include <gtest/gtest.h>

#include "fileio/draft_store.h"
#include "fileio/startup_state.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// a ends in CR LF, so it reads back with a plain LF and eol crlf; gone names a file in docs that
// is never written.
struct Startup : ::testing::Test {
  TempHome home;
  std::string a = home.write("docs/a.md", "alpha\r\n").string();
  std::string b = home.write("docs/b.md", "beta").string();
  std::string gone = home.path("docs/gone.md").string();

  // args is the whole command line with the program name first; the default holds only that name,
  // so no documents come from it.
  json start(json settings, std::vector<std::string> args = {"penlume"}) {
    Settings s;
    s.path = home.path("data/settings.json");
    s.values = std::move(settings);
    AppState state(home.path("data"), std::move(s));
    return startup_state(state, args);
  }
  json session(json tabs, json active) { return json{{"tabs", std::move(tabs)}, {"active", std::move(active)}}; }
};

TEST_F(Startup, RestoresSessionTabsThatStillHaveTheirText) {
  save_drafts(home.path("data/drafts"),
              json::parse(R"([{"id":"t2","order":1,"content":"unsaved"},{"id":"t3","order":0}])"), 5);
  // Of these six tabs only the first, third and fifth come back: a tab needs a readable file or,
  // when untitled, a saved draft of its id. The gone tab is dropped even though draft t2 exists,
  // the tab with neither path nor draft is dropped, and the string is skipped.
  json tabs = json::array({
      {{"path", a}, {"draftId", "t1"}, {"scrollTop", 120}},
      {{"path", gone}, {"draftId", "t2"}, {"scrollTop", 0}},
      {{"path", nullptr}, {"draftId", "t3"}, {"scrollTop", 5}},
      {{"path", nullptr}, {"draftId", nullptr}},
      {{"path", b}},
      "not a tab",
  });
  json s = start({{"restoreSession", true}, {"session", session(tabs, 4)}});

  EXPECT_EQ(s["active"], 4);  // passed on although fewer tabs come back
  EXPECT_EQ(s["docs"], json::array());
  const json& docs = s["sessionDocs"];
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0]["path"], a);
  EXPECT_EQ(docs[0]["content"], "alpha\n");
  EXPECT_EQ(docs[0]["draftId"], "t1");
  EXPECT_EQ(docs[0]["scrollTop"], 120);
  // The untitled tab has exactly these keys: its content is empty and its saved scrollTop of 5 is
  // not passed on.
  EXPECT_EQ(docs[1], json({{"content", ""}, {"draftId", "t3"}, {"path", nullptr}}));
  EXPECT_EQ(docs[2]["path"], b);
  EXPECT_TRUE(docs[2]["draftId"].is_null());
  EXPECT_TRUE(docs[2]["scrollTop"].is_null());
  // The tab whose file is gone still has its draft offered.
  ASSERT_EQ(s["drafts"].size(), 2u);
  // t3 comes first although it was saved second; its order is 0, against t2's 1.
  EXPECT_EQ(s["drafts"][0]["id"], "t3");
  EXPECT_EQ(s["drafts"][1]["content"], "unsaved");
}

TEST_F(Startup, WhatComesBackWithoutTabs) {
  struct Case {
    const char* name;
    json settings;
    std::vector<std::string> paths;
  };
  // lastFile stands in only while restoreSession is the boolean true, the session has no tabs
  // array, and lastFile names an existing file; a session without tabs keeps active at 0 even if
  // it saved 1.
  const Case cases[] = {
      {"no settings at all", json::object(), {}},
      {"no session yet", {{"restoreSession", true}}, {}},
      {"no tabs: lastFile", {{"restoreSession", true}, {"lastFile", a}}, {a}},
      {"older session: lastFile", {{"restoreSession", true}, {"session", {{"active", 1}}}, {"lastFile", b}}, {b}},
      {"lastFile gone", {{"restoreSession", true}, {"lastFile", gone}}, {}},
      {"lastFile a folder", {{"restoreSession", true}, {"lastFile", home.path("docs").string()}}, {}},
      {"restore off", {{"restoreSession", false}, {"session", session({{{"path", a}}}, 0)}, {"lastFile", a}}, {}},
      {"restore not boolean", {{"restoreSession", "true"}, {"session", session({{{"path", a}}}, 0)}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json s = start(c.settings);
    EXPECT_EQ(s["active"], 0);
    EXPECT_EQ(s["drafts"], json::array());
    ASSERT_EQ(s["sessionDocs"].size(), c.paths.size());
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      EXPECT_EQ(s["sessionDocs"][i]["path"], c.paths[i]);
      EXPECT_FALSE(s["sessionDocs"][i].contains("draftId"));
      EXPECT_FALSE(s["sessionDocs"][i].contains("scrollTop"));
    }
  }
}

// Only a non-negative integer passes through, and it is not checked against the tab count: 2 stays
// even with no tabs.
TEST_F(Startup, ActiveOnlyWhenNonNegativeInteger) {
  const std::pair<json, int> cases[] = {{json(2), 2}, {json(-1), 0}, {json(1.5), 0}, {json("1"), 0}, {json(), 0}};
  for (const auto& [active, want] : cases) {
    SCOPED_TRACE(active.dump());
    json s = start({{"restoreSession", true}, {"session", session(json::array(), active)}});
    EXPECT_EQ(s["active"], want);
    EXPECT_EQ(s["sessionDocs"], json::array());
  }
}

TEST_F(Startup, CommandLineDocumentsOpenBeforeTheSession) {
  fs::create_directories(home.path("docs/folder.md"));
  std::string picture = home.write("docs/p.png", "png").string();
  json s = start({{"restoreSession", true}, {"session", session({{{"path", b}}}, 0)}},
                 {"penlume", "--automation", b, gone, picture, home.path("docs/folder.md").string(), a});
  ASSERT_EQ(s["docs"].size(), 2u);
  EXPECT_EQ(s["docs"][0]["path"], b);
  EXPECT_EQ(s["docs"][1]["path"], a);
  EXPECT_EQ(s["docs"][1]["eol"], "crlf");
  EXPECT_EQ(s["sessionDocs"].size(), 1u);
}

// Command-line documents do not stop the lastFile fallback from filling sessionDocs.
TEST_F(Startup, LastFileFallbackIsThePreviousRunsDocument) {
  std::string previous = home.write("docs/previous.md", "from last time").string();
  json s = start({{"restoreSession", true}, {"lastFile", previous}}, {"penlume", a, b});
  ASSERT_EQ(s["docs"].size(), 2u);
  ASSERT_EQ(s["sessionDocs"].size(), 1u);
  EXPECT_EQ(s["sessionDocs"][0]["path"], previous);
}

// recent lists the session tab before the command-line document, and lastFile is the session's a,
// not b, which was opened after it.
TEST_F(Startup, RecentListWrittenOnceInOpeningOrder) {
  start({{"restoreSession", true}, {"session", session({{{"path", a}}}, 0)}}, {"penlume", b});
  json file = json::parse(TempHome::read(home.path("data/settings.json")));
  EXPECT_EQ(file["recent"], json::array({a, b}));
  EXPECT_EQ(file["lastFile"], a);
}

// own_command_line reads the running process's arguments, so the first one is this test binary.
TEST(StartupCommandLine, IsThisProcessOwn) {
  auto args = own_command_line();
  ASSERT_FALSE(args.empty());
  EXPECT_TRUE(args.front().ends_with("test_fileio")) << args.front();
}

}  // namespace
}  // namespace penlume
