/*
 * Times the text codecs and the document open and save paths on a fixed 10 MB sample, and reports
 * each result as a ratio against a simpler tool handling the same bytes. Each benchmark takes its
 * mean with timed_loop. Then report, or a shell timing, divides that mean by a peer's mean: memcpy
 * in process, a Node script through popen, or cat and cp through the shell. A ratio of 2 means our
 * code took twice as long as the peer. The sample is built once and shared, while scratch folders
 * are made per benchmark and removed when it returns.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fileio/document_read.h"
#include "fileio/document_save.h"
#include "platform/text_codecs.h"
#include "platform/utf8.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sample size in bytes; every codec benchmark starts from this many bytes of UTF-8.
constexpr std::size_t kSize = 10 * 1024 * 1024;

// 10 MB of a Chinese Markdown document with some ASCII, as UTF-8.
const std::string& sample_text() {
  // Built on first use and kept for the whole process, so later benchmarks pay nothing for it.
  static const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < kSize; ++i) {
      t += "## 第" + std::to_string(i) + "节 写作笔记\n\n";
      t += "这是一段用来测量编码速度的中文文字，其中夹杂 English words、数字 12345 和标点。";
      t += "Markdown 的 **粗体**、`代码` 与 [链接](https://example.com/a) 都会出现。\n\n";
    }
    // Cutting at exactly kSize can split a multi-byte character, so the loop below drops trailing
    // bytes until the text is valid UTF-8 again and no decoder sees a broken tail.
    t.resize(kSize);
    while (!is_valid_utf8(t)) t.pop_back();
    return t;
  }();
  return text;
}

struct Scratch {
  fs::path dir;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "penlume-bench-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in tmpl in place, so on success tmpl holds the new folder's
    // name.
    dir = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::temp_directory_path();
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
};

// Mean wall seconds of one call over reps calls; the clock wraps the whole loop, so loop overhead
// is spread across the calls.
template <class F>
double seconds_each(int reps, F&& f) {
  auto start = Clock::now();
  for (int i = 0; i < reps; ++i) f();
  return std::chrono::duration<double>(Clock::now() - start).count() / reps;
}

// Runs the benchmark loop and answers the mean time of one body run.
template <class F>
double timed_loop(benchmark::State& state, F&& f) {
  auto start = Clock::now();
  std::int64_t n = 0;
  for (auto _ : state) {
    f();
    ++n;
  }
  // Answers 0 when the loop ran no iterations, so there is no division by zero.
  return n ? std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(n) : 0;
}

double memcpy_seconds(const std::string& bytes) {
  std::string copy(bytes.size(), '\0');
  // Twenty copies into a buffer allocated once; DoNotOptimize and ClobberMemory stop the compiler
  // from dropping the copy as unused.
  return seconds_each(20, [&] {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  });
}

double node_seconds(const std::string& bytes, const char* label) {
  Scratch s;
  fs::path file = s.write("in.bin", bytes);
  std::string script = (fs::path(__FILE__).parent_path() / "codec_node_peer.mjs").string();
  // The script gets the input file, the encoding label and a repeat count of 10, and is expected
  // to print one number of nanoseconds.
  std::string cmd = "node '" + script + "' '" + file.string() + "' " + label + " 10";
  FILE* p = ::popen(cmd.c_str(), "r");
  // A failure to start, or output that is not a number, yields 0, which report reads as having no
  // Node figure.
  if (!p) return 0;
  double ns = 0;
  if (std::fscanf(p, "%lf", &ns) != 1) ns = 0;
  ::pclose(p);
  return ns / 1e9;
}

void report(benchmark::State& state, double ours, const std::string& bytes, const char* node_label) {
  // Throughput counts the bytes actually fed in, so for the decode benchmarks it uses the size of
  // the encoded input rather than the 10 MB sample.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["x_memcpy"] = ours / memcpy_seconds(bytes);
  if (node_label) {
    double node = node_seconds(bytes, node_label);
    // Encode benchmarks pass a null label and so get no x_node counter.
    if (node > 0) state.counters["x_node"] = ours / node;
  }
}

// Ratios: x_memcpy is our time over memcpy of the same bytes, x_node over Node's TextDecoder.
void BM_Utf8Validate(benchmark::State& state) {
  const std::string& bytes = sample_text();
  double t = timed_loop(state, [&] { benchmark::DoNotOptimize(is_valid_utf8(bytes)); });
  report(state, t, bytes, "utf-8");
}

void BM_Gb18030Decode(benchmark::State& state) {
  // Encoded once before timing, so the loop measures decoding alone.
  const std::string bytes = encode_gb18030(sample_text());
  double t = timed_loop(state, [&] { benchmark::DoNotOptimize(decode_gb18030(bytes)); });
  report(state, t, bytes, "gb18030");
}

void BM_Gb18030Encode(benchmark::State& state) {
  const std::string& text = sample_text();
  double t = timed_loop(state, [&] { benchmark::DoNotOptimize(encode_gb18030(text)); });
  report(state, t, text, nullptr);
}

void BM_Utf16Decode(benchmark::State& state) {
  const std::string bytes = encode_utf16le(sample_text());
  double t = timed_loop(state, [&] { benchmark::DoNotOptimize(decode_utf16le(bytes)); });
  report(state, t, bytes, "utf-16le");
}

void BM_Utf16Encode(benchmark::State& state) {
  const std::string& text = sample_text();
  double t = timed_loop(state, [&] { benchmark::DoNotOptimize(encode_utf16le(text)); });
  report(state, t, text, nullptr);
}

double shell_seconds(const std::string& cmd, int reps) {
  return seconds_each(reps, [&] {
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  });
}

// open_path of a 10 MB document (read, detect, decode, record) against `cat file > /dev/null`.
void BM_OpenPath10MB(benchmark::State& state) {
  Scratch s;
  // The document is stored as GB18030, not UTF-8, so opening it must go through detection and
  // decoding.
  fs::path doc = s.write("doc.md", encode_gb18030(sample_text()));
  Settings settings;
  settings.path = s.dir / "settings.json";
  AppState app(s.dir / "data", settings);
  double t = timed_loop(state, [&] { benchmark::DoNotOptimize(open_document(app, doc.string())); });
  // Five cat runs through the shell; each run also pays for starting a shell and cat.
  state.counters["x_cat"] = t / shell_seconds("cat '" + doc.string() + "' > /dev/null", 5);
}

// save_file of a 10 MB document (encode, durable atomic write) against `cp` + `sync`.
void BM_SaveFile10MB(benchmark::State& state) {
  Scratch s;
  Settings settings;
  settings.path = s.dir / "settings.json";
  AppState app(s.dir / "data", settings);
  SaveArgs args;
  args.filePath = (s.dir / "doc.md").string();
  // Content, encoding and line ending are the same on every iteration, so each save rewrites
  // doc.md over the previous one.
  args.content = sample_text();
  args.encoding = "gb18030";
  args.eol = "crlf";
  // The peer copies a file already in the saved form, so cp moves the same bytes that the save
  // writes.
  fs::path src = s.write("src.md", encode_gb18030(sample_text()));
  double t = timed_loop(state, [&] { benchmark::DoNotOptimize(save_file(app, args)); });
  state.counters["x_cp_sync"] =
      t / shell_seconds("cp '" + src.string() + "' '" + (s.dir / "copy.md").string() + "' && sync", 5);
}

// Every benchmark here reports in milliseconds.
BENCHMARK(BM_Utf8Validate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gb18030Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gb18030Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPath10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFile10MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace penlume
