/*
 * Runs commands through a Dispatcher built on a CommandTable. The tests check that names match
 * exactly and that each call gets one reply or one rejection. An unencodable reply must become a
 * rejection, and a reply's after step must run once its answer leaves and before the next serial
 * command. Harness registers the platform commands plus one command each of the Sync, Async and
 * Inline shapes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "main/command_groups.h"
#include "support/fake_shell.h"

namespace penlume {
namespace {

struct Harness {
  // dispatcher is declared after table, state and shell, so they exist before it takes them.
  Harness() : state("/tmp/penlume-dispatch-test", Settings{}) {
    register_platform_info(table);
    table.add("echo_path", Shape::Sync, [](Call& c) { return Reply::of(json(c.args.text("path"))); });
    table.add("fails", Shape::Async, [](Call&) -> Reply { throw CommandError("读取失败"); });
    // A lone 0xFF byte is not UTF-8, so this reply cannot be written as JSON text.
    table.add("bad_utf8", Shape::Inline, [](Call&) { return Reply::of(json(std::string("\xFF"))); });
  }
  std::shared_ptr<testing::RecordingResponder> call(const std::string& name, json args) {
    auto r = std::make_shared<testing::RecordingResponder>();
    Request req;
    req.command = name;
    req.args = std::move(args);
    req.responder = r;
    recognised = dispatcher.dispatch_command(std::move(req));
    // Only a recognised command answers, so waiting on any other call would never return.
    if (recognised) r->wait();
    return r;
  }
  CommandTable table;
  AppState state;
  testing::FakeShell shell;
  Dispatcher dispatcher{table, state, shell};
  bool recognised = false;
};

TEST(Dispatcher, NamesMatchExactly) {
  Harness h;
  h.call("Platform_Info", json::object());
  EXPECT_FALSE(h.recognised);
  auto r = h.call("platform_info", json::object());
  ASSERT_TRUE(h.recognised);
  ASSERT_EQ(r->replies.size(), 1u);
  json info = json::parse(r->replies[0].body);
  EXPECT_EQ(info["platform"], "linux");
  EXPECT_EQ(info["titlebarHeight"], 36);
  EXPECT_TRUE(info["hostname"].is_string());
}

TEST(Dispatcher, EachCallAnsweredOnceWithTextOrRejection) {
  Harness h;
  auto ok = h.call("echo_path", json{{"path", "/a.md"}});
  EXPECT_EQ(ok->replies.size(), 1u);
  EXPECT_EQ(ok->replies[0].body, "\"/a.md\"");
  EXPECT_TRUE(ok->rejections.empty());

  auto bad = h.call("echo_path", json{{"path", 1}});
  EXPECT_TRUE(bad->replies.empty());
  ASSERT_EQ(bad->rejections.size(), 1u);
  // rfind at 0 checks the rejection starts with this prefix and leaves the decoder's reason free.
  EXPECT_EQ(bad->rejections[0].rfind("invalid args `path` for command `echo_path`", 0), 0u);

  auto failed = h.call("fails", json::object());
  ASSERT_EQ(failed->rejections.size(), 1u);
  EXPECT_EQ(failed->rejections[0], "读取失败");
}

TEST(Dispatcher, UnwritableReplyIsRejectedNotFatal) {
  Harness h;
  auto r = h.call("bad_utf8", json::object());
  EXPECT_TRUE(r->replies.empty());
  ASSERT_EQ(r->rejections.size(), 1u);
  EXPECT_NE(r->rejections[0].find("UTF-8"), std::string::npos);
}

// Notes each answer as it leaves, with the steps run around it.
struct Journal {
  // Guards events between whichever thread answers and the test's final read.
  std::mutex m;
  std::vector<std::string> events;
  void note(std::string e) {
    std::lock_guard<std::mutex> l(m);
    events.push_back(std::move(e));
  }
};
struct JournalResponder : Responder {
  explicit JournalResponder(Journal& j) : journal(j) {}
  void reply(Reply r) override { journal.note("answer " + r.body); }
  void reject(std::string m) override { journal.note("rejected " + m); }
  Journal& journal;
};

TEST(Dispatcher, AnAfterStepRunsOnceItsAnswerLeftAndBeforeTheNextSerialCommand) {
  Journal journal;
  Harness h;
  h.table.add("books", Shape::Inline, [&](Call&) {
    Reply r = Reply::of(json("kept"));
    r.after = [&] { journal.note("after"); };
    return r;
  });
  h.table.add("refuses", Shape::Inline, [&](Call&) -> Reply { throw CommandError("不行"); });
  // Both are dispatched without waiting. The waited echo_path call below comes after them in the
  // serial order, so by then both are journaled.
  for (const char* name : {"books", "refuses"}) {
    Request req;
    req.command = name;
    req.responder = std::make_shared<JournalResponder>(journal);
    ASSERT_TRUE(h.dispatcher.dispatch_command(std::move(req)));
  }
  auto next = h.call("echo_path", json{{"path", "/n.md"}});
  std::lock_guard<std::mutex> l(journal.m);
  // after must fall between the books answer and the next command's rejection.
  EXPECT_EQ(journal.events, (std::vector<std::string>{"answer \"kept\"", "after", "rejected 不行"}));
  EXPECT_EQ(next->replies.at(0).body, "\"/n.md\"");
}

TEST(PlatformInfo, HostnameFromEnvironment) {
  Harness h;
  ::setenv("COMPUTERNAME", "desk-1", 1);
  auto r = h.call("platform_info", json::object());
  ::unsetenv("COMPUTERNAME");
  EXPECT_EQ(json::parse(r->replies[0].body)["hostname"], "desk-1");
}

}  // namespace
}  // namespace penlume
