/*
 * Times three picture jobs: finding unreferenced pictures, inlining pictures into HTML, and saving
 * a picture into a crowded folder. Each mean is divided by a shell pipeline doing comparable work.
 * Scratch makes a temporary folder and later removes it, random_bytes gives picture content that
 * is identical on every run, and timed_loop and seconds_of produce the two means. All three
 * benchmarks report wall time.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_shell.h"
#include "export/inline_images.h"
#include "export/save_image.h"
#include "main/command_groups.h"
#include "workspace/unused_images.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Scratch {
  fs::path dir;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "penlume-images-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::temp_directory_path() / "penlume-images-bench";
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string random_bytes(std::size_t n) {
  // Seed 7 makes every run write the same bytes. Bytes are filled 8 at a time, so any last n % 8
  // bytes would stay zero; the sizes used here, 5 MB and 300 KB, leave no such remainder.
  std::mt19937_64 gen(7);
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::uint64_t v = gen();
    std::memcpy(s.data() + i, &v, 8);
  }
  return s;
}

double seconds_of(const std::string& cmd, int reps) {
  auto start = Clock::now();
  for (int i = 0; i < reps; ++i) {
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  }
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
  return n ? std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(n) : 0;
}

// x_rg: unused_images over 5 000 documents and 20 000 pictures (three in four referenced)
// against ripgrep taking the references out and find listing the image folders, joined by comm.
void BM_UnusedImages5k(benchmark::State& state) {
  Scratch s;
  fs::path root = s.dir / "notes";
  // 50 folders, each holding 400 pictures under assets and 100 documents.
  for (int d = 0; d < 50; ++d) {
    fs::path folder = root / ("d" + std::to_string(d));
    fs::create_directories(folder / "assets");
    for (int i = 0; i < 400; ++i) std::ofstream(folder / "assets" / ("p" + std::to_string(i) + ".png")) << "x";
    for (int f = 0; f < 100; ++f) {
      std::ofstream doc(folder / ("f" + std::to_string(f) + ".md"));
      doc << "# 标题\n\n一段文字。\n\n";
      // Document f references p(4f), p(4f+1) and p(4f+2) but never p(4f+3); for example, f = 0
      // uses p0 to p2 and leaves p3, so 15 000 of the 20 000 pictures are referenced and 5 000 are
      // not.
      for (int k = 0; k < 3; ++k) doc << "![图](assets/p" << (f * 4 + k) << ".png)\n\n正文。\n\n";
    }
  }
  double ours = timed_loop(state, [&] { benchmark::DoNotOptimize(unused_images(root.string())); });
  // The same set from the shell: every picture in an assets folder, less each reference joined
  // to its document's folder.
  fs::path script = s.dir / "peer.sh";
  // comm -23 keeps only lines from the first list, so pictures on disk minus the references; awk
  // cuts the file name off each match's document path and appends the reference, turning
  // ./d0/f0.md:assets/p0.png into ./d0/assets/p0.png to match find's output.
  std::ofstream(script) << "cd '" << root.string() << "'\n"
                        << "comm -23 <(find . -path '*/assets/*.png' -type f | sort) \\\n"
                        << "  <(rg -o --no-heading -r '$1' '!\\[[^\\]]*\\]\\(([^)]+)\\)' -g '*.md' . \\\n"
                        << "     | awk -F: '{ d = $1; sub(/\\/[^\\/]*$/, \"\", d); print d \"/\" $2 }' | sort -u)\n";
  // Run with bash, not sh, because the script uses <( ) process substitution.
  state.counters["x_rg"] = ours / seconds_of("bash '" + script.string() + "' > /dev/null", 3);
}

// x_base64: inline_images of 20 pictures of 5 MB against base64 -w0 of the same files.
void BM_InlineImages100MB(benchmark::State& state) {
  Scratch s;
  // 20 pictures of 5 MB each make 100 MB of input.
  std::string bytes = random_bytes(5 << 20);
  std::string html;
  for (int i = 0; i < 20; ++i) {
    std::ofstream(s.dir / ("p" + std::to_string(i) + ".png"), std::ios::binary) << bytes;
    html += "<p><img src=\"p" + std::to_string(i) + ".png\" alt=\"x\"></p>\n";
  }
  // Only this path is passed; doc.md itself is never written, and the pictures sit beside it in
  // s.dir.
  std::optional<std::string> doc = (s.dir / "doc.md").string();
  double ours = timed_loop(state, [&] { benchmark::DoNotOptimize(inline_images(html, doc)); });
  state.counters["x_base64"] = ours / seconds_of("cd '" + s.dir.string() + "' && for f in p*.png; do base64 -w0 \"$f\"; done > /dev/null", 3);
}

// x_cp: 200 saves of a 300 KB image.png into a folder already holding image.png ... image-4999.png,
// against 200 runs of cp --backup=numbered onto the same name in a folder of as many backups.
void BM_SaveImageCrowded(benchmark::State& state) {
  Scratch s;
  fs::path ours_dir = s.dir / "ours/assets", peer_dir = s.dir / "peer";
  fs::create_directories(ours_dir);
  fs::create_directories(peer_dir);
  std::string bytes = random_bytes(300 << 10);
  // The 300 KB picture to be saved, kept outside both the ours and peer folders.
  std::ofstream(s.dir / "image.png", std::ios::binary) << bytes;
  std::ofstream(ours_dir / "image.png") << "x";
  std::ofstream(peer_dir / "image.png") << "x";
  // ours gets one-byte files image-1.png to image-4999.png next to image.png, and peer gets
  // backups image.png.~1~ to image.png.~4999~.
  for (int i = 1; i < 5000; ++i) {
    std::ofstream(ours_dir / ("image-" + std::to_string(i) + ".png")) << "x";
    std::ofstream(peer_dir / ("image.png.~" + std::to_string(i) + "~")) << "x";
  }
  Settings settings;
  AppState app(s.dir / "data", settings);
  std::string doc = (s.dir / "ours/doc.md").string();
  double ours = timed_loop(state, [&] {
    // Each iteration saves the same name 200 times.
    for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(save_image(app, {bytes, "image.png", doc, false}));
    state.PauseTiming();
    // Untimed: removes image-5000.png to image-5199.png so that each iteration starts from the
    // same 5 000 files.
    for (int i = 5000; i < 5200; ++i) fs::remove(ours_dir / ("image-" + std::to_string(i) + ".png"));
    state.ResumeTiming();
  });
  std::string peer = "cd '" + peer_dir.string() + "' && for i in $(seq 200); do cp --backup=numbered ../image.png image.png; done";
  // One run of the 200-copy loop, set against one iteration's 200 saves.
  state.counters["x_cp"] = ours / seconds_of(peer, 1);
}

BENCHMARK(BM_UnusedImages5k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InlineImages100MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveImageCrowded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace penlume
