#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "main/request.h"
#include "main/shell_handle.h"

namespace penlume::testing {

// Records events and window requests instead of touching a window.
class FakeShell : public ShellHandle {
 public:
  void emit(const std::string& event, json args) override {
    std::lock_guard<std::mutex> l(m);
    events.emplace_back(event, std::move(args));
  }
  void show_main_window() override { shown++; }
  void save_window_state() override { saved++; }
  void exit(int code) override { exit_code = code; }

  std::mutex m;
  std::vector<std::pair<std::string, json>> events;
  int shown = 0, saved = 0;
  std::optional<int> exit_code;
};

// Counts every answer so a test can prove a call is answered exactly once.
class RecordingResponder : public Responder {
 public:
  void reply(Reply r) override { finish([&] { replies.push_back(std::move(r)); }); }
  void reject(std::string msg) override { finish([&] { rejections.push_back(std::move(msg)); }); }

  // Waits until the first answer arrives.
  void wait() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return replies.size() + rejections.size() > 0; });
  }
  bool answered() {
    std::lock_guard<std::mutex> l(m_);
    return replies.size() + rejections.size() > 0;
  }
  std::vector<Reply> replies;
  std::vector<std::string> rejections;

 private:
  template <class F>
  void finish(F f) {
    {
      std::lock_guard<std::mutex> l(m_);
      f();
    }
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
};

}  // namespace penlume::testing
