#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace penlume {

// One exclusive lock per key, made on first use and dropped when nobody holds or awaits it.
class KeyedLocks {
 public:
  class Hold {
   public:
    Hold(KeyedLocks& locks, std::string key) : locks_(&locks), key_(std::move(key)) {}
    ~Hold() {
      if (locks_) locks_->release(key_);
    }
    Hold(Hold&& o) noexcept : locks_(std::exchange(o.locks_, nullptr)), key_(std::move(o.key_)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;

   private:
    KeyedLocks* locks_;
    std::string key_;
  };

  // Blocks while another thread holds the key.
  [[nodiscard]] Hold lock(const std::string& key);
  // How many threads are blocked on the key now: lets a caller see that another one waits.
  std::size_t waiting(const std::string& key);

 private:
  struct Slot {
    bool held = false;
    std::size_t waiting = 0;
  };
  void release(const std::string& key);

  std::mutex mutex_;
  std::condition_variable freed_;
  std::unordered_map<std::string, Slot> slots_;
};

}  // namespace penlume
