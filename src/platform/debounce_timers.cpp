/*
 * One scheduler thread for the whole process keeps every owner's timers in a map keyed by owner
 * and key. schedule overwrites that entry and wakes the thread only when the new deadline is
 * earlier than the one it is waiting for. The thread repeatedly finds the earliest deadline and
 * sleeps until it. It then runs that timer's action with the lock released, recording the owner as
 * running so that cancel can wait for it.
 */
#include "platform/debounce_timers.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace penlume {
namespace {

using Clock = std::chrono::steady_clock;

class Scheduler {
 public:
  static Scheduler& instance() {
    // Never destroyed: the thread runs until the process ends.
    static Scheduler* s = new Scheduler();
    return *s;
  }

  void schedule(const DebounceTimers* owner, const std::string& key, Clock::time_point due,
                std::function<void()> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_[{owner, key}] = Timer{due, std::move(action)};
    // A moved deadline is later than the one being waited for; only an earlier one must wake.
    if (due < next_wake_) {
      next_wake_ = due;
      changed_.notify_all();
    }
  }

  void cancel(const DebounceTimers* owner) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::erase_if(timers_, [&](const auto& t) { return t.first.first == owner; });
    // The owner's timers are erased first, so the loop cannot start another of them; waiting until
    // running_ differs from this owner then ensures none of its actions is still running once
    // cancel returns.
    changed_.wait(lock, [&] { return running_ != owner; });
  }

 private:
  struct Timer {
    Clock::time_point due;
    std::function<void()> action;
  };

  Scheduler() { std::thread([this] { run(); }).detach(); }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      auto first = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (first == timers_.end() || it->second.due < first->second.due) first = it;
      if (first == timers_.end()) {
        // With nothing pending the deadline is set to the maximum, so the next schedule call
        // always notifies.
        next_wake_ = Clock::time_point::max();
        changed_.wait(lock);
        continue;
      }
      if (first->second.due > Clock::now()) {
        // Recording the awaited deadline lets schedule skip notifying for later ones; an early or
        // spurious wake just rescans the map.
        next_wake_ = first->second.due;
        changed_.wait_until(lock, next_wake_);
        continue;
      }
      auto action = std::move(first->second.action);
      running_ = first->first.first;
      // The entry is erased before unlocking, so a schedule of the same key from another thread,
      // or from inside the action, makes a new timer instead of being erased afterwards.
      timers_.erase(first);
      lock.unlock();
      action();
      lock.lock();
      running_ = nullptr;
      // Wakes any cancel waiting for this owner's action to finish.
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<const DebounceTimers*, std::string>, Timer> timers_;
  Clock::time_point next_wake_ = Clock::time_point::max();
  const DebounceTimers* running_ = nullptr;
};

}  // namespace

DebounceTimers::~DebounceTimers() {
  if (used_) Scheduler::instance().cancel(this);
}

void DebounceTimers::schedule(const std::string& key, std::chrono::milliseconds delay,
                              std::function<void()> action) {
  used_ = true;
  Scheduler::instance().schedule(this, key, Clock::now() + delay, std::move(action));
}

}  // namespace penlume
