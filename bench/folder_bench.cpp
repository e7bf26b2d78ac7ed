/*
 * Times the folder reading, listing and watching code against shell tools, over trees built on
 * disk for each benchmark. Tree makes a temporary folder and fills it. run_command calls a
 * registered command's body directly with a quiet shell, so no dispatcher or window is involved.
 * Most benchmarks divide our mean time by a shell command's mean from seconds_of, giving counters
 * where 2 means twice as slow as the peer. The burst benchmark compares CPU time instead: this
 * process's own usage while the watcher takes a 20 000-file burst, against an inotifywait child's
 * usage over an identical burst.
 */
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/bench_shell.h"
#include "main/command_groups.h"
#include "workspace/folder_tree.h"
#include "workspace/folder_watch.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Tree {
  fs::path dir;
  Tree() {
    std::string tmpl = (fs::temp_directory_path() / "penlume-folder-bench-XXXXXX").string();
    // mkdtemp fills in XXXXXX in place; if it fails, a fixed name under the temporary folder is
    // used instead.
    dir = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::temp_directory_path() / "penlume-folder-bench";
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // `folders` folders under `rel`, each with `files` files named f<i><ext> holding `body`.
  void fill(const std::string& rel, int folders, int files, const std::string& ext, const std::string& body) const {
    // Folders d0, d1, … are made with their parents, so rel need not exist yet; for example,
    // fill("notes", 2, 3, ".md", "x") makes notes/d0/f0.md through notes/d1/f2.md, six one-byte
    // files.
    for (int d = 0; d < folders; ++d) {
      fs::path sub = dir / rel / ("d" + std::to_string(d));
      fs::create_directories(sub);
      for (int f = 0; f < files; ++f) std::ofstream(sub / ("f" + std::to_string(f) + ext)) << body;
    }
  }
};

// Mean wall seconds per run, with each run paying for a shell start; a nonzero exit is printed but
// the run is still timed.
double seconds_of(const std::string& cmd, int reps) {
  auto start = Clock::now();
  for (int i = 0; i < reps; ++i)
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  return std::chrono::duration<double>(Clock::now() - start).count() / reps;
}

template <class F>
double timed_loop(benchmark::State& state, F&& f) {
  auto start = Clock::now();
  std::int64_t n = 0;
  for (auto _ : state) {
    f();
    ++n;
  }
  // Mean seconds per iteration over the whole benchmark loop, or 0 if the loop ran none.
  return n ? std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(n) : 0;
}

std::string run_command(CommandTable& table, AppState& app, const std::string& name, json args) {
  bench::QuietShell shell;
  Request req;
  req.command = name;
  req.args = std::move(args);
  Call c{req, app, shell, Args(req)};
  // Runs the command's body on this thread with no queueing and answers the body text of its
  // reply, so building the JSON is part of what gets timed.
  return table.find(name)->body(c).body;
}

AppState bench_app(const fs::path& dir) {
  Settings s;
  // Settings and app data both live under dir, which the benchmark's Tree removes afterwards.
  s.path = dir / "settings.json";
  return AppState(dir / "data", s);
}

// x_find: read_tree of 50 000 entries (10 000 documents, a 20 000-file node_modules, a .git)
// with its JSON against find that prunes dot-names, piped through sort -V.
void BM_ReadTree50k(benchmark::State& state) {
  Tree t;
  // The counts add up as follows: 100 × 100 documents, 100 × 96 pictures, 200 × 100 scripts under
  // node_modules and 100 × 100 objects under .git make 49 600 files, and about 400 folders bring
  // the total to 50 000.
  t.fill("notes", 100, 100, ".md", "x");
  t.fill("notes", 100, 96, ".png", "x");
  t.fill("notes/node_modules", 200, 100, ".js", "x");
  t.fill("notes/.git/objects", 100, 100, "", "x");
  std::string root = (t.dir / "notes").string();
  double ours = timed_loop(state, [&] { benchmark::DoNotOptimize(read_tree(root).dump()); });
  // find prunes every dot-name, so it skips .git but still walks node_modules; sort -V then orders
  // the names as version strings.
  state.counters["x_find"] = ours / seconds_of("find '" + root + "' -name '.*' -prune -o -print | sort -V > /dev/null", 5);
}

// x_find: list_files of 20 000 files with its JSON against find -printf of the same fields.
void BM_ListFiles20k(benchmark::State& state) {
  Tree t;
  // 200 folders of 100 files make 20 000 files of 10 bytes each.
  t.fill("sync", 200, 100, ".bin", "some bytes");
  AppState app = bench_app(t.dir);
  CommandTable table;
  register_list_commands(table);
  json args{{"root", (t.dir / "sync").string()}};
  double ours = timed_loop(state, [&] { benchmark::DoNotOptimize(run_command(table, app, "list_files", args)); });
  state.counters["x_find"] =
      ours / seconds_of("find '" + (t.dir / "sync").string() + "' -type f -printf '%P\\t%s\\t%T@\\n' > /dev/null", 5);
}

// x_head: list_articles of 5 000 documents against find handing them all to head -c 4096.
void BM_ListArticles5k(benchmark::State& state) {
  Tree t;
  // Front matter and a heading, followed by paragraphs until the document passes 6 000 bytes, so
  // head -c 4096 in the peer reads only the start of each document.
  std::string doc = "---\ntitle: t\n---\n# 标题 **粗体**\n\n";
  while (doc.size() < 6000) doc += "一段文字，带 [链接](http://example.com) 和 `代码`。\n\n";
  t.fill("notes", 50, 100, ".md", doc);
  AppState app = bench_app(t.dir);
  CommandTable table;
  register_list_commands(table);
  json args{{"dir", (t.dir / "notes").string()}};
  double ours = timed_loop(state, [&] { benchmark::DoNotOptimize(run_command(table, app, "list_articles", args)); });
  // -exec with + hands many files to one head call instead of starting head once per file.
  state.counters["x_head"] =
      ours / seconds_of("find '" + (t.dir / "notes").string() + "' -name '*.md' -exec head -c 4096 {} + > /dev/null", 5);
}

// User plus system time of all threads of this process, with children excluded; seconds and
// microseconds are summed separately, so two parts of 0.6 s correctly come to 1.2 s.
double cpu_seconds_self() {
  rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// 200 folders of 100 new files each, made by another process, like a package install.
void burst(const fs::path& dir) {
  // seq -f f%g.js 0 99 yields f0.js to f99.js, so each of the 200 folders p0 to p199 gets 100
  // files.
  std::string cmd = "cd '" + dir.string() +
                    "' && mkdir -p node_modules && cd node_modules && for d in $(seq 0 199); do mkdir p$d && "
                    "(cd p$d && touch $(seq -f f%g.js 0 99)); done";
  // Spawned, not forked: a fork would charge copying this process's pages to the watcher's CPU time.
  const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
  pid_t pid = 0;
  int status = 0;
  // A failed spawn, a wrong waited pid or a nonzero shell status only prints a line; the benchmark
  // carries on.
  if (::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid || status != 0)
    std::fprintf(stderr, "burst failed\n");
}

// A shell that counts every emitted event and stamps the time of the latest one; emit can run on a
// thread other than the waiter's, hence the lock around the shared fields.
class Refreshes : public ShellHandle {
 public:
  void emit(const std::string&, json) override {
    std::lock_guard<std::mutex> l(m_);
    ++count_;
    at_ = Clock::now();
    cv_.notify_all();
  }
  void show_main_window() override {}
  void save_window_state() override {}
  void exit(int) override {}
  // Waits up to 60 seconds for a first event, then answers the stamp of the latest event seen on
  // waking, which is later than the first if more arrived in the meantime.
  Clock::time_point wait_first() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait_for(l, std::chrono::seconds(60), [&] { return count_ > 0; });
    return at_;
  }
  int count() {
    std::lock_guard<std::mutex> l(m_);
    return count_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
  Clock::time_point at_;
};

// CPU time of inotifywait -m -r over the same burst, until it has reported the sentinel.
double inotifywait_cpu_seconds(const fs::path& dir) {
  // The child writes its stdout into out[1]; the parent closes its own copy, so the read end
  // reaches end of file once the child is gone.
  int out[2];
  if (::pipe(out) != 0) return 0;
  pid_t pid = ::fork();
  // In the child, stdout becomes the pipe's write end and inotifywait replaces the process; if
  // exec fails, the child exits with status 127.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execlp("inotifywait", "inotifywait", "-m", "-r", "-q", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // inotifywait says nothing once its watches are set; the first file it reports shows they are.
  pollfd ready{out[0], POLLIN, 0};
  // Rewrites the ready file every 50 ms until inotifywait prints something, so the burst starts
  // only after its watches are in place.
  do std::ofstream(dir / "ready") << "x";
  while (::poll(&ready, 1, 50) == 0);
  FILE* lines = ::fdopen(out[0], "r");
  char line[4096];
  // The lines reported for the ready file are still buffered in the pipe, and the loop below reads
  // past them.
  burst(dir);
  // The sentinel is written after the burst, and reading up to its line marks the end of
  // inotifywait's measured work.
  std::ofstream(dir / "sentinel") << "x";
  while (std::fgets(line, sizeof line, lines))
    if (std::string(line).find("sentinel") != std::string::npos) break;
  ::kill(pid, SIGTERM);
  // wait4 reaps the child and fills u with the child's own CPU usage, from exec to SIGTERM.
  rusage u {};
  int status = 0;
  ::wait4(pid, &status, 0, &u);
  std::fclose(lines);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// x_inotifywait: CPU time of the folder watcher over a 20 000-file burst until its one refresh,
// against inotifywait -m -r; refresh_ms: from the burst's end to the refresh.
void BM_FolderBurst20k(benchmark::State& state) {
  double ours = 0, peer = 0, latency_ms = 0;
  int refreshes = 0;
  for (auto _ : state) {
    // Fresh folders are made every iteration; the inner block ends shell and app before the peer
    // runs, so the two runs do not overlap.
    Tree ours_dir, peer_dir;
    {
      Refreshes shell;
      AppState app = bench_app(ours_dir.dir / "state");
      fs::create_directories(ours_dir.dir / "w");
      // CPU is read before the watch starts and again after the first refresh; burst runs as a
      // spawned child, so its own work is not part of this count.
      double before = cpu_seconds_self();
      watch_folder(app, shell, (ours_dir.dir / "w").string());
      burst(ours_dir.dir / "w");
      auto ended = Clock::now();
      // Latency runs from burst's return to the stamp that wait_first answers.
      auto refreshed = shell.wait_first();
      ours += cpu_seconds_self() - before;
      latency_ms += std::chrono::duration<double, std::milli>(refreshed - ended).count();
      // Read as soon as the first refresh is seen, so refreshes that arrive later are not counted.
      refreshes += shell.count();
    }
    fs::create_directories(peer_dir.dir / "w");
    peer += inotifywait_cpu_seconds(peer_dir.dir / "w");
  }
  // Counters below are means per iteration.
  double n = static_cast<double>(state.iterations());
  // Reports 0 when inotifywait could not be measured, for example when the pipe failed.
  state.counters["x_inotifywait"] = peer > 0 ? ours / peer : 0;
  state.counters["cpu_ms"] = ours * 1000 / n;
  state.counters["refresh_ms"] = latency_ms / n;
  state.counters["refreshes"] = refreshes / n;
}

}  // namespace

BENCHMARK(BM_ReadTree50k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFiles20k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListArticles5k)->Unit(benchmark::kMillisecond);
// Two iterations only, since each one builds two 20 000-file bursts.
BENCHMARK(BM_FolderBurst20k)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace penlume
