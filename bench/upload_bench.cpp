/*
 * Compares net::upload_image_file of a 50 MB random file against curl posting the same file to a
 * local Node endpoint. It also reports the process's peak resident growth relative to the file
 * size. Endpoint spawns the script with its stdout on a pipe, reads one JSON line for the port,
 * and terminates the child on destruction. The file is written once and curl runs once untimed.
 * Peak RSS is then reset, and five iterations time each side, with curl timed while the benchmark
 * is paused.
 */
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "main/json.h"
#include "net/image_upload.h"

extern char** environ;

namespace penlume {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The multipart endpoint of tests/support, stopped by its pid.
struct Endpoint {
  pid_t pid = -1;
  int port = 0;
  Endpoint() {
    int out[2];
    // Without a pipe no child is started, so pid stays -1 and port stays 0.
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string script = std::string(PENLUME_SOURCE_DIR) + "/tests/support/upload_endpoint.js";
    const char* argv[] = {PENLUME_NODE, script.c_str(), nullptr};
    posix_spawn(&pid, PENLUME_NODE, &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // An empty line, as when the child wrote nothing, leaves port at 0.
    port = line.empty() ? 0 : json::parse(line).at("port").get<int>();
  }
  ~Endpoint() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/data-url/up"; }
};

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // Matches the field only at the start of a line; stol skips the spaces after it and stops at
    // the unit, so "VmRSS:   123456 kB" gives 123456.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return 0;
}

// x_curl: upload_image_file of a 50 MB picture to the multipart endpoint against `curl -F` of
// it to the same endpoint; rss_growth: the process's peak resident growth over the file's size.
void BM_MultipartUpload50MB(benchmark::State& state) {
  constexpr std::size_t kSize = 50'000'000;
  fs::path file = fs::temp_directory_path() / ("penlume-upload-bench-" + std::to_string(::getpid()) + ".png");
  {
    // A fixed seed makes every run upload identical content; 50,000,000 is a multiple of 8, so the
    // loop fills every byte.
    std::mt19937_64 gen(11);
    std::string bytes(kSize, '\0');
    for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
      std::uint64_t v = gen();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    std::ofstream(file, std::ios::binary) << bytes;
  }
  Endpoint endpoint;
  json settings = {{"uploadMode", "custom"}, {"customUpload", {{"url", endpoint.url()}}}};
  std::string curl = "curl -s -o /dev/null -F 'file=@" + file.string() + "' '" + endpoint.url() + "'";
  auto run_curl = [&] {
    if (std::system(curl.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", curl.c_str());
  };
  run_curl();  // the endpoint's parser warmed up before either side is timed
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak resident size starts again from here
  // Taken after the reset, so growth counts only what the timed loop and the curl runs inside it
  // add.
  long before = status_kb("VmRSS:");
  Clock::duration ours{}, peer{};
  for (auto _ : state) {
    auto t = Clock::now();
    net::UploadResult r = net::upload_image_file(settings, file);
    ours += Clock::now() - t;
    if (!r.url) state.SkipWithError(r.failure.c_str());
    state.PauseTiming();
    t = Clock::now();
    run_curl();
    peer += Clock::now() - t;
    state.ResumeTiming();
  }
  long growth = status_kb("VmHWM:") - before;
  state.counters["x_curl"] = std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(peer).count();
  // Peak growth in bytes over the file size: 0.1 would mean peak RSS rose by about 5 MB while
  // uploading 50 MB.
  state.counters["rss_growth"] = static_cast<double>(growth) * 1024 / static_cast<double>(kSize);
  std::error_code ec;
  fs::remove(file, ec);
}

BENCHMARK(BM_MultipartUpload50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace penlume
