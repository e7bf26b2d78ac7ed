#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "settings/secrets.h"

namespace penlume::testing {

// A store that answers the start's reads only when the test releases it, with the answers it
// was given (none: no item, or a store that failed). Its end releases it and waits until no
// read is left inside: a load that gave up may still have one.
class HeldReader {
 public:
  explicit HeldReader(std::map<std::string, std::string> answers = {}) : answers_(std::move(answers)) {}
  ~HeldReader() {
    release();
    std::unique_lock<std::mutex> lock(m_);
    left_cv_.wait(lock, [this] { return inside_ == 0; });
  }

  SecretReader reader() {
    return [this](const std::string& user) -> std::optional<std::string> {
      std::unique_lock<std::mutex> lock(m_);
      ++inside_;
      asked_ = true;
      asked_cv_.notify_all();
      cv_.wait(lock, [this] { return released_; });
      auto it = answers_.find(user);
      std::optional<std::string> answer;
      if (it != answers_.end()) answer = it->second;
      --inside_;
      left_cv_.notify_all();
      return answer;
    };
  }
  // Until the load is waiting on the store.
  void wait_asked() {
    std::unique_lock<std::mutex> lock(m_);
    asked_cv_.wait(lock, [this] { return asked_; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(m_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::map<std::string, std::string> answers_;
  std::mutex m_;
  std::condition_variable cv_, asked_cv_, left_cv_;
  bool asked_ = false, released_ = false;
  int inside_ = 0;
};

}  // namespace penlume::testing
