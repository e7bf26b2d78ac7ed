#pragma once
#include <atomic>
#include <functional>
#include <mutex>

namespace penlume {

// A stop request that a waiting transfer hears at once: cancel() sets the flag and wakes
// whatever the transfer registered as its waker.
class Cancellation {
 public:
  void cancel() {
    stopped_.store(true);
    std::lock_guard<std::mutex> lock(mutex_);
    if (waker_) waker_();
  }
  bool cancelled() const { return stopped_.load(); }

  // The waker must stay callable until clear_waker returns.
  void set_waker(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(mutex_);
    waker_ = std::move(waker);
  }
  void clear_waker() {
    std::lock_guard<std::mutex> lock(mutex_);
    waker_ = nullptr;
  }

 private:
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::function<void()> waker_;
};

}  // namespace penlume
