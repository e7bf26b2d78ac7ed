#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace penlume {

// A call into the credential store, which may never return (libsecret waits forever on a service
// that owns its name but does not reply): its answer within `limit`, or none. The call runs on a
// thread of its own that may outlive the wait and finish later.
template <class T>
std::optional<T> answer_within(std::function<T()> call, std::chrono::milliseconds limit) {
  struct Handover {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<T> answer;
  };
  auto handover = std::make_shared<Handover>();
  std::thread([handover, call = std::move(call)] {
    T answer = call();
    {
      std::lock_guard<std::mutex> lock(handover->mutex);
      handover->answer = std::move(answer);
    }
    handover->answered.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(handover->mutex);
  handover->answered.wait_for(lock, limit, [&] { return handover->answer.has_value(); });
  return handover->answer;
}

}  // namespace penlume
