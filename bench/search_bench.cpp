/*
 * Compares the search_folder command with ripgrep over one shared tree of about 10 000 files, for
 * a rare literal, a case-insensitive whole word and a regular expression. SearchTree builds the
 * tree once, on first use, with seeded random content. search_bench warms the file cache with one
 * ripgrep run and then times the command's body directly. It then times ripgrep on one thread and
 * on all cores with matching flags, and each ratio puts our mean over one of the ripgrep means.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_shell.h"
#include "main/command_groups.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 10 000 files, about 100 MB, up to six folders deep: 5 000 Markdown documents in Chinese and
// English (the walk's limit) and 5 000 images and JSON files that neither tool reads.
class SearchTree {
 public:
  // Built on the first call and removed at program exit, so all three benchmarks search the same
  // files.
  static const SearchTree& get() {
    static SearchTree tree;
    return tree;
  }
  fs::path dir;

 private:
  SearchTree() {
    std::string tmpl = (fs::temp_directory_path() / "penlume-search-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::temp_directory_path() / "penlume-search-bench";
    // Seed 11, so document content is identical on every run.
    std::mt19937 rng(11);
    const char* lines[] = {
        "这是一段用于测量搜索速度的中文文字，其中夹杂 English words 与数字 12345。\n",
        "The quick brown fox jumps over the lazy dog while the editor keeps every note.\n",
        "## 第二节：文件夹里的文档与图片\n",
        "- 列表项目，包含 `代码` 与 [链接](http://example.com/page)。\n",
        "A plain English paragraph about folders, files, searching and writing notes.\n",
    };
    std::string blob(10000, 'x');
    for (int i = 0; i < 10000; ++i) {
      fs::path sub = dir;
      // depth is i % 7, from 0 to 6 folders, and each level is one of d0 to d3 picked from i; for
      // example, i = 5 goes to d1/d1/d1/d0/d0.
      for (int d = 0, depth = i % 7; d < depth; ++d) sub /= "d" + std::to_string((i / (d + 3)) % 4);
      fs::create_directories(sub);
      // Odd i gives a 10 000-byte file of x, named .png when i % 4 is 1 and .json when it is 3;
      // neither extension matches ripgrep's globs.
      if (i % 2) {
        std::ofstream(sub / ("f" + std::to_string(i) + (i % 4 == 1 ? ".png" : ".json"))) << blob;
        continue;
      }
      std::string doc = "# 文档 " + std::to_string(i) + "\n\n";
      // Even i gives a document of at least 10 000 bytes, where about one line in 400 is followed
      // by a release line that both the regex and the whole-word queries hit.
      while (doc.size() < 10000) {
        doc += lines[rng() % std::size(lines)];
        if (rng() % 400 == 0) doc += "Penlume release v2." + std::to_string(rng() % 10) + "." + std::to_string(rng() % 10) + " notes\n";
      }
      // i = 0, 1 000, … 9 000, so ten documents hold the rare literal.
      if (i % 1000 == 0) doc += "a rare zebrafish42 sighting\n";
      std::ofstream(sub / ("n" + std::to_string(i) + ".md")) << doc;
    }
  }
  ~SearchTree() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

double seconds_of(const std::string& cmd, int reps) {
  auto start = Clock::now();
  for (int i = 0; i < reps; ++i)
    if (std::system(cmd.c_str()) > 1 << 8) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  return std::chrono::duration<double>(Clock::now() - start).count() / reps;
}

std::string ripgrep(const std::string& flags, const std::string& pattern, const fs::path& dir) {
  // -m 200 stops after 200 matches per file, --max-filesize skips files over 8 MB, --no-ignore
  // also searches files that ignore files would hide, and the globs keep to Markdown and text
  // extensions. The pattern goes inside single quotes, so it must not contain one.
  return "rg --no-ignore -m 200 --max-filesize 8M --iglob '*.md' --iglob '*.markdown' --iglob '*.mdown' "
         "--iglob '*.mkd' --iglob '*.txt' " + flags + " -e '" + pattern + "' '" + dir.string() + "' > /dev/null";
}

// x_rg_j1 against ripgrep on one thread, x_rg against ripgrep on all cores; warm cache.
void search_bench(benchmark::State& state, json opts, const std::string& rg_flags) {
  const SearchTree& tree = SearchTree::get();
  CommandTable table;
  register_search_commands(table);
  Settings s;
  s.path = tree.dir / "settings.json";
  AppState app(tree.dir / "data", s);
  bench::QuietShell shell;
  Request req;
  req.command = "search_folder";
  req.args = json{{"dir", tree.dir.string()}, {"opts", opts}};
  std::string pattern = opts["query"].get<std::string>();
  // The warm-up timing is discarded.
  seconds_of(ripgrep(rg_flags, pattern, tree.dir), 1);  // warms the cache
  auto start = Clock::now();
  std::int64_t n = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    Call c{req, app, shell, Args(req)};
    // Each iteration parses the reply; the records counter shows the total from the last
    // iteration.
    total = json::parse(table.find("search_folder")->body(c).body)["total"].get<std::size_t>();
    ++n;
  }
  double ours = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(n);
  state.counters["records"] = static_cast<double>(total);
  // -j1 keeps ripgrep on a single thread.
  state.counters["x_rg_j1"] = ours / seconds_of(ripgrep(rg_flags + " -j1", pattern, tree.dir), 5);
  state.counters["x_rg"] = ours / seconds_of(ripgrep(rg_flags, pattern, tree.dir), 5);
}

void BM_SearchRareLiteral(benchmark::State& state) {
  search_bench(state, {{"query", "zebrafish42"}, {"regex", false}, {"caseSensitive", true}}, "-F -s");
}
void BM_SearchCaseInsensitiveWord(benchmark::State& state) {
  search_bench(state, {{"query", "penlume"}, {"regex", false}, {"wholeWord", true}}, "-F -i -w");
}
void BM_SearchRegex(benchmark::State& state) {
  // Matches release lines whose last digit is 5 to 9.
  search_bench(state, {{"query", "v2\\.[0-9]\\.[5-9] notes"}, {"regex", true}, {"caseSensitive", true}}, "-s");
}

BENCHMARK(BM_SearchRareLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCaseInsensitiveWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRegex)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace penlume
