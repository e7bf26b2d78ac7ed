/*
 * Builds a temporary install with 20 documents of about 200 KB each, a session that restores all
 * of them, and one draft per tab. It then times startup_state on a fresh AppState against one
 * `cat` of the same files into /dev/null. StartupFixture creates everything once and removes the
 * directory when destroyed. make_state gives each iteration its own AppState built from the stored
 * settings value. The cat run happens while the benchmark is paused, so only startup_state sets
 * the reported time.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fileio/draft_store.h"
#include "fileio/startup_state.h"

extern char** environ;

namespace penlume {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTabs = 20;
constexpr std::size_t kDocBytes = 200 * 1024;

std::string sample_text(std::size_t bytes) {
  const std::string para = "## 第一章 标题\n这是一段用于测量的中文正文，含有 English words 与数字 12345。\n\n";
  std::string text;
  while (text.size() + para.size() <= bytes) text += para;
  return text;
}

struct StartupFixture {
  StartupFixture() {
    std::string tmpl = (fs::temp_directory_path() / "penlume-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    fs::create_directories(root / "docs");
    std::string text = sample_text(kDocBytes);
    json tabs = json::array(), drafts = json::array();
    for (int i = 0; i < kTabs; ++i) {
      fs::path doc = root / "docs" / ("doc" + std::to_string(i) + ".md");
      std::ofstream(doc, std::ios::binary) << text;
      files.push_back(doc.string());
      std::string id = "tab-" + std::to_string(i);
      tabs.push_back({{"path", doc.string()}, {"draftId", id}, {"scrollTop", 0}});
      // Each draft's content is its file's text plus one character, so every draft differs from
      // the file it belongs to.
      drafts.push_back({{"id", id}, {"order", i}, {"filePath", doc.string()}, {"content", text + "!"},
                        {"saved", ""}, {"encoding", "utf8"}, {"eol", "lf"}, {"bom", false}});
    }
    save_drafts(root / "data/drafts", drafts, 1);
    // Lists whatever files save_drafts actually wrote, so cat reads the draft store as it lies on
    // disk, alongside the 20 documents.
    for (const auto& e : fs::directory_iterator(root / "data/drafts")) files.push_back(e.path().string());
    settings = {{"restoreSession", true}, {"session", {{"tabs", tabs}, {"active", 0}}}};
  }
  ~StartupFixture() { fs::remove_all(root); }

  AppState make_state() const {
    Settings s;
    s.path = root / "data/settings.json";
    s.values = settings;
    return AppState(root / "data", std::move(s));
  }

  // One `cat` of all the files into /dev/null: the same bytes read by a plain program.
  double cat_seconds() const {
    std::vector<std::string> argv_text{"cat"};
    argv_text.insert(argv_text.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's descriptor 1 is opened on /dev/null, so cat's output goes through no pipe or
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = Clock::now();
    pid_t pid;
    // The clock spans spawning, cat's reads and the wait, so process start-up counts in the peer
    // figure.
    posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ);
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto took = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return took;
  }

  fs::path root;
  std::vector<std::string> files;
  json settings;
};

// Start-up state for 20 restored 200 KB tabs and 20 drafts, against `cat` of the same 40 files.
void BM_StartupTwentyTabsAndDrafts(benchmark::State& state) {
  StartupFixture fx;
  double startup = 0, cat = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    AppState app = fx.make_state();
    auto start = Clock::now();
    json s = startup_state(app, {"penlume"});
    startup += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(s);
    state.PauseTiming();
    cat += fx.cat_seconds();
    ++runs;
    state.ResumeTiming();
  }
  // Mean cat time per iteration in milliseconds; x_cat is total startup_state time over total cat
  // time.
  state.counters["cat_ms"] = cat / runs * 1e3;
  state.counters["x_cat"] = startup / cat;
}
BENCHMARK(BM_StartupTwentyTabsAndDrafts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace penlume
