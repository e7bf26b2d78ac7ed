#pragma once
#include <condition_variable>
#include <mutex>

#include "main/request.h"
#include "main/shell_handle.h"

namespace penlume::bench {

// A shell that ignores every request, for timing commands without a window.
class QuietShell : public ShellHandle {
 public:
  void emit(const std::string&, json) override {}
  void show_main_window() override {}
  void save_window_state() override {}
  void exit(int) override {}
};

// Blocks the benchmark until the command has answered.
class Waiter : public Responder {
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

}  // namespace penlume::bench
