#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "main/command_groups.h"

namespace penlume {
namespace {

class NullShell : public ShellHandle {
 public:
  void emit(const std::string&, json) override {}
  void show_main_window() override {}
  void save_window_state() override {}
  void exit(int) override {}
};

class WaitingResponder : public Responder {
 public:
  void reply(Reply) override { done(); }
  void reject(std::string) override { done(); }
  void wait() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return done_; });
  }

 private:
  void done() {
    std::lock_guard<std::mutex> l(m_);
    done_ = true;
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
};

// The native half of one command round trip: decode, queue, run, answer.
void BM_DispatchPlatformInfo(benchmark::State& state) {
  CommandTable table;
  register_platform_info(table);
  AppState app("/tmp/penlume-bench", Settings{});
  NullShell shell;
  Dispatcher d(table, app, shell);
  for (auto _ : state) {
    auto r = std::make_shared<WaitingResponder>();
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
