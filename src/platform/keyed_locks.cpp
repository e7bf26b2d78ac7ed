#include "platform/keyed_locks.h"

namespace penlume {

KeyedLocks::Hold KeyedLocks::lock(const std::string& key) {
  std::unique_lock<std::mutex> l(mutex_);
  Slot& s = slots_[key];  // a slot with a waiter is never dropped, so the reference stays good
  if (s.held) {
    ++s.waiting;
    freed_.wait(l, [&] { return !s.held; });
    --s.waiting;
  }
  s.held = true;
  return Hold(*this, key);
}

std::size_t KeyedLocks::waiting(const std::string& key) {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = slots_.find(key);
  return it == slots_.end() ? 0 : it->second.waiting;
}

void KeyedLocks::release(const std::string& key) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = slots_.find(key);
    it->second.held = false;
    if (it->second.waiting == 0) slots_.erase(it);
  }
  freed_.notify_all();
}

}  // namespace penlume
