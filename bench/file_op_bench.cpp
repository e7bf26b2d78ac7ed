#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/bench_shell.h"
#include "main/command_groups.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path fresh_dir(const char* name) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::temp_directory_path() / name;
}

// The desktop trash of these runs lives in a folder of their own, never the user's.
const fs::path& trash_home() {
  static const fs::path home = [] {
    fs::path p = fresh_dir("penlume-trash-bench");
    ::setenv("XDG_DATA_HOME", p.c_str(), 1);
    return p;
  }();
  return home;
}
void remove_trash_home() {
  std::error_code ec;
  fs::remove_all(trash_home(), ec);
}
// Set before anything reads it: GLib keeps the first value it sees.
[[maybe_unused]] const int kTrashHomeFirst = (trash_home(), std::atexit(remove_trash_home));

// Mean seconds of `action`, each run after an untimed `prepare`.
double mean_seconds(int reps, const std::function<void()>& prepare, const std::function<void()>& action) {
  double sum = 0;
  for (int i = 0; i < reps; ++i) {
    prepare();
    auto start = Clock::now();
    action();
    sum += std::chrono::duration<double>(Clock::now() - start).count();
  }
  return sum / reps;
}

void shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
}

struct Ops {
  fs::path dir = fresh_dir("penlume-fileop-bench");
  CommandTable table;
  Settings settings;
  AppState app{dir / "data", settings};
  bench::QuietShell quiet;
  Ops() { register_file_op_commands(table); }
  ~Ops() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string call(const std::string& name, json args) {
    Request req;
    req.command = name;
    req.args = std::move(args);
    Call c{req, app, quiet, Args(req)};
    return table.find(name)->body(c).body;
  }
};

// Manual time: only the operation is timed, never the files made for it.
template <class Ours, class Prepare>
void compare(benchmark::State& state, const char* counter, Prepare prepare, Ours ours, const std::string& peer,
             int peer_reps) {
  double ours_total = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    auto start = Clock::now();
    ours();
    ours_total += std::chrono::duration<double>(Clock::now() - start).count();
    ++n;
  }
  state.counters[counter] = (ours_total / static_cast<double>(n)) / mean_seconds(peer_reps, prepare, [&] { shell(peer); });
}

// x_gio: trash_files of 1 000 files against one `gio trash` of them.
void BM_TrashFiles1000(benchmark::State& state) {
  trash_home();
  Ops ops;
  fs::path work = ops.dir / "w";
  json files = json::array();
  std::string names;
  for (int i = 0; i < 1000; ++i) {
    fs::path p = work / std::to_string(i);
    p += ".md";
    files.push_back(p.string());
    names += " '" + p.string() + "'";
  }
  auto make = [&] {
    fs::create_directories(work);
    for (const auto& f : files) std::ofstream(f.get<std::string>()) << "x";
  };
  compare(state, "x_gio", make, [&] { benchmark::DoNotOptimize(ops.call("trash_files", json{{"files", files}})); },
          "gio trash" + names, 3);
}

// x_mv_sed: rename of a 1 MB document with its picture folder and references against two mv
// and a sed -i doing the same.
void BM_RenameWithPictures1MB(benchmark::State& state) {
  Ops ops;
  std::string doc;
  while (doc.size() < (1 << 20)) doc += "一段文字 ![图](draft.assets/p.png) and some English text around it.\n";
  auto make = [&] {
    std::error_code ec;
    fs::remove_all(ops.dir / "final.md", ec);
    fs::remove_all(ops.dir / "final.assets", ec);
    fs::create_directories(ops.dir / "draft.assets");
    std::ofstream(ops.dir / "draft.assets/p.png") << "png";
    std::ofstream(ops.dir / "draft.md") << doc;
  };
  std::string d = "'";
  d += ops.dir.string() + "/";
  compare(state, "x_mv_sed", make,
          [&] { benchmark::DoNotOptimize(ops.call("file_op", json{{"op", "rename"}, {"a", (ops.dir / "draft.md").string()}, {"b", "final"}})); },
          "mv " + d + "draft.md' " + d + "final.md' && mv " + d + "draft.assets' " + d + "final.assets' && sed -i "
          "'s#(draft\\.assets/#(final.assets/#g' " + d + "final.md'",
          5);
}

// x_cp: duplicate of a 50 MB file against cp.
void BM_Duplicate50MB(benchmark::State& state) {
  Ops ops;
  fs::path big = ops.dir / "big.md";
  std::ofstream(big) << std::string(50 << 20, 'a');
  fs::path copy = ops.dir / "big 副本.md";
  auto make = [&] {
    std::error_code ec;
    fs::remove(copy, ec);
  };
  compare(state, "x_cp", make, [&] { benchmark::DoNotOptimize(ops.call("file_op", json{{"op", "duplicate"}, {"a", big.string()}})); },
          "cp '" + big.string() + "' '" + copy.string() + "'", 5);
}

BENCHMARK(BM_TrashFiles1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenameWithPictures1MB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Duplicate50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace penlume
