#include <benchmark/benchmark.h>

#include "bench/bench_shell.h"
#include "main/command_groups.h"

namespace penlume {
namespace {


// The native half of one command round trip: decode, queue, run, answer.
void BM_DispatchPlatformInfo(benchmark::State& state) {
  CommandTable table;
  register_platform_info(table);
  AppState app("/tmp/penlume-bench", Settings{});
  bench::QuietShell shell;
  Dispatcher d(table, app, shell);
  for (auto _ : state) {
    auto r = std::make_shared<bench::Waiter>();
    Request req;
    req.command = "platform_info";
    req.responder = r;
    d.dispatch_command(std::move(req));
    r->wait();
  }
}
BENCHMARK(BM_DispatchPlatformInfo);

}  // namespace
}  // namespace penlume
