/*
 * Checks the search_folder command against ripgrep, run as a subprocess over a generated tree of
 * documents. capture spawns a program and collects its stdout. ripgrep builds an rg command line
 * limited to the same file kinds, match cap and size limit, then turns rg's JSON event stream into
 * a set of (path, zero-based line) pairs. The test compares that set with the pairs taken from the
 * command's reply, once per query case.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "main/command_groups.h"
#include "support/command_runner.h"
#include "support/temp_home.h"

// Passed to posix_spawnp so rg runs with this test's environment.
extern char** environ;

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;
using Hits = std::set<std::pair<std::string, long>>;

// Returns all of the child's stdout, or "" if the pipe cannot be made or the spawn fails; the exit
// status is ignored.
std::string capture(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers point into the by-value args, which outlive the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[65536];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  // The child is reaped only after its output is drained: waiting first could deadlock once the
  // child filled the pipe.
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  return text;
}

Hits ripgrep(const fs::path& dir, const std::string& pattern, std::vector<std::string> flags) {
  // --no-ignore keeps ignore files from hiding documents; -m 200 and --max-filesize 8M cap matches
  // per file and skip larger files.
  std::vector<std::string> args{"rg", "--json", "--no-ignore", "-m", "200", "--max-filesize", "8M"};
  // Case-insensitive globs let .MD count and leave out the tree's .png and .json files.
  for (const char* g : {"*.md", "*.markdown", "*.mdown", "*.mkd", "*.txt"}) {
    args.push_back("--iglob");
    args.push_back(g);
  }
  args.insert(args.end(), flags.begin(), flags.end());
  // -e keeps a pattern that starts with '-' from being read as a flag.
  args.insert(args.end(), {"-e", pattern, dir.string()});
  Hits hits;
  std::string out = capture(args);
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    json event = json::parse(out.substr(start, end - start));
    if (event["type"] == "match")
      hits.emplace(event["data"]["path"]["text"], event["data"]["line_number"].get<long>() - 1);
  }
  return hits;
}

// A small tree of Chinese and English documents, some deep, with files both tools skip.
void generate_tree(const TempHome& home) {
  // A fixed seed gives the same tree on every run.
  std::mt19937 rng(7);
  const char* words[] = {"needle", "Needle", "apfel", "ÄPFEL", "Äpfel", "中文", "搜索", "text", "123-abc",
                         "9-x",    "word",   "été",   "ÉTÉ",   "cat",   "猫",   "x"};
  const char* folders[] = {"", "a/", "a/b/", "a/b/c/d/e/", "中文/", "sub/notes/"};
  const char* endings[] = {".md", ".MD", ".markdown", ".txt", ".png", ".json"};
  for (int i = 0; i < 60; ++i) {
    std::string doc;
    // Each document has 1 to 30 lines of 0 to 7 words, and one word in three is glued to the next,
    // e.g. "catneedle".
    int lines = 1 + static_cast<int>(rng() % 30);
    for (int l = 0; l < lines; ++l) {
      int n = static_cast<int>(rng() % 8);
      for (int w = 0; w < n; ++w) doc += std::string(words[rng() % std::size(words)]) + (rng() % 3 ? " " : "");
      doc += "\n";
    }
    // i % 6 picks the folder and (i / 6) % 6 the ending, so i = 0..35 covers each of the 36
    // folder/ending pairs at least once.
    home.write("w/" + std::string(folders[i % std::size(folders)]) + "doc" + std::to_string(i) +
                   endings[(i / 6) % std::size(endings)],
               doc);
  }
}

TEST(SearchFolder, FindsTheLinesRipgrepFinds) {
  TempHome home;
  generate_tree(home);
  testing::CommandRunner run(home.path("data"), register_search_commands);
  // rg_flags say the same as opts: -F for plain queries, and -s or -i for case.
  struct Case {
    json opts;
    std::vector<std::string> rg_flags;
  } cases[] = {
      {{{"query", "needle"}, {"caseSensitive", true}}, {"-F", "-s"}},
      {{{"query", "äpfel"}}, {"-F", "-i"}},
      {{{"query", "été"}}, {"-F", "-i"}},
      {{{"query", "[0-9]{3}-[a-z]+"}, {"regex", true}, {"caseSensitive", true}}, {"-s"}},
      {{{"query", "中文 ?搜索"}, {"regex", true}}, {"-i"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opts.dump());
    json reply = json::parse(run.call("search_folder", json{{"dir", home.path("w").string()}, {"opts", c.opts}}));
    Hits ours;
    for (const auto& f : reply["files"])
      for (const auto& m : f["matches"]) ours.emplace(f["path"], m["line"].get<long>());
    Hits theirs = ripgrep(home.path("w"), c.opts["query"], c.rg_flags);
    // Keeps the comparison from passing when both sides are empty, e.g. when rg is not found and
    // capture returns "".
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace
}  // namespace penlume
