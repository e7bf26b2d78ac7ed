#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace penlume {

// Trailing timers, all run by one scheduler thread of the process (started on first use):
// scheduling a key again before its time has come moves its deadline and replaces its action,
// so a burst of notifications ends in one action. Actions run on the scheduler thread.
class DebounceTimers {
 public:
  DebounceTimers() = default;
  // Cancels this owner's pending timers and waits for one of its actions that is running.
  ~DebounceTimers();
  DebounceTimers(const DebounceTimers&) = delete;
  DebounceTimers& operator=(const DebounceTimers&) = delete;

  void schedule(const std::string& key, std::chrono::milliseconds delay, std::function<void()> action);

 private:
  std::atomic<bool> used_{false};  // an owner that never scheduled starts no thread
};

}  // namespace penlume
