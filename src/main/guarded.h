#pragma once
#include <mutex>
#include <utility>

namespace penlume {

// A value reachable only under its own lock; `with` holds the lock for the call alone.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  // Runs f only when the lock is free at once (never waits); answers whether it ran.
  template <class F>
  bool try_with(F&& f) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    std::forward<F>(f)(value_);
    return true;
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace penlume
