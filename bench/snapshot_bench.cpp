/*
 * Measures take_snapshot for a 100 KB document whose history already holds 100 manual versions,
 * against a plain open, write and close of the same text. Setup stores the versions with
 * timestamps counting up from kStart, and each iteration adds one more with the next timestamp.
 * The plain write runs while the benchmark is paused, so only the snapshot call sets the reported
 * time.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "fileio/history_store.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kStart = 1'700'000'000'000;

double plain_write_seconds(const fs::path& p, const std::string& text) {
  auto start = Clock::now();
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One manual version of a 100 KB document that already has 100 (so each run also prunes one),
// against one plain write of the same text.
void BM_TakeSnapshotWithHundredVersions(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "penlume-bench-XXXXXX").string();
  fs::path root = ::mkdtemp(tmpl.data());
  fs::path history = root / "history", doc = root / "doc.md";
  std::string text;
  while (text.size() < 100 * 1024) text += "版本历史的测量文本 line of text\n";
  std::uint64_t now = kStart;
  // Each seeded version ends in its own index, so no two of them are identical.
  for (int i = 0; i < 100; ++i) take_snapshot(history, doc, text + std::to_string(i), true, now++);

  double snapshot = 0, plain = 0;
  for (auto _ : state) {
    // The suffix is the current timestamp, so every timed snapshot differs from all earlier ones.
    std::string next = text + std::to_string(now);
    auto start = Clock::now();
    bool stored = take_snapshot(history, doc, next, true, now++);
    snapshot += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(stored);
    state.PauseTiming();
    plain += plain_write_seconds(root / "plain.md", next);
    state.ResumeTiming();
  }
  // How many plain writes one snapshot costs: for example, 300 µs against 50 µs gives 6.
  state.counters["x_plain_write"] = snapshot / plain;
  fs::remove_all(root);
}
BENCHMARK(BM_TakeSnapshotWithHundredVersions)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace penlume
