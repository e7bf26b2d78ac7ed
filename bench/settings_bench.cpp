/*
 * Times one set_settings command through the real dispatcher against an fwrite plus fsync of the
 * same settings bytes, both in one loop. A temporary directory holds an AppState built from a
 * lived-in settings document. Each iteration dispatches a patch, blocks on a Waiter until the
 * answer arrives, and then writes the peer file. Only the dispatch time is reported as manual
 * time; the peer time goes into counters.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "bench/bench_shell.h"
#include "main/command_groups.h"
#include "settings/defaults.h"
#include "settings/settings_file.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::QuietShell;
using bench::Waiter;

// A settings document as a long-used install has it: full recent list, 20 KB of custom CSS,
// a session of a dozen tabs, writing goals and prompts.
json lived_in_settings() {
  json v = default_settings();
  // Fifteen paths with non-ASCII folder names, so the serialized document carries multi-byte
  // UTF-8.
  for (int i = 0; i < 15; i++) v["recent"].push_back("/home/writer/文档/笔记/2026/第" + std::to_string(i) + "章-草稿.md");
  std::string css;
  while (css.size() < 20 * 1024) css += ".vditor-reset h2 { border-bottom: 1px solid var(--line); margin: 1.2em 0; }\n";
  v["customCSS"] = css;
  json tabs = json::array();
  for (int i = 0; i < 12; i++)
    tabs.push_back({{"path", "/home/writer/文档/笔记/" + std::to_string(i) + ".md"}, {"draftId", nullptr}, {"scrollTop", i * 120}});
  v["session"] = {{"tabs", tabs}, {"active", 3}};
  for (int i = 0; i < 10; i++) v["goals"]["/home/writer/文档/笔记/" + std::to_string(i) + ".md"] = 1000 + i;
  for (int i = 0; i < 6; i++) v["ai"]["prompts"].push_back({{"name", "润色 " + std::to_string(i)}, {"prompt", std::string(300, 'p')}});
  return v;
}

void write_with_fsync(const fs::path& p, const std::string& bytes) {
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
  ::fsync(::fileno(f));
  std::fclose(f);
}

// One set_settings call from dispatch to answer (merge, atomic file write, view), against
// writing the same bytes with fwrite+fsync in the same loop.
void BM_SetSettingsRoundTrip(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "penlume-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  fs::path dir = tmpl;
  Settings s;
  s.path = dir / "settings.json";
  s.values = lived_in_settings();
  s.sync_secrets = {{"password", ""}, {"secretKey", ""}};
  // Serialized once from the starting values, so every peer write stores the same fixed document.
  const std::string bytes = settings_file_bytes(s.values);
  AppState app(dir, std::move(s));
  CommandTable table;
  register_settings_commands(table);
  QuietShell shell;
  Dispatcher dispatcher(table, app, shell);

  double ours = 0, peer = 0;
  int flip = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = std::make_shared<Waiter>();
    Request req;
    req.command = "set_settings";
    // flip alternates between 1 and 0, so fontSize goes 17, 16, 17 and so on, and each patch
    // differs from the value before it.
    req.args = {{"patch", {{"fontSize", 16 + (flip ^= 1)}}}};
    req.responder = r;
    dispatcher.dispatch_command(std::move(req));
    // Waiting for the responder makes t1 mark the answer, not just the hand-off to the dispatcher.
    r->wait();
    auto t1 = Clock::now();
    write_with_fsync(dir / "peer.json", bytes);
    auto t2 = Clock::now();
    double a = std::chrono::duration<double>(t1 - t0).count();
    ours += a;
    peer += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(a);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["fwrite_fsync_us"] = peer / static_cast<double>(state.iterations()) * 1e6;
  // Above 1 means the round trip cost more than the plain write; it is set to 0 when no peer time
  // was measured.
  state.counters["ratio_to_fwrite_fsync"] = peer > 0 ? ours / peer : 0;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_SetSettingsRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace penlume
