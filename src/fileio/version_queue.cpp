#include "fileio/version_queue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace penlume {
namespace {

class VersionWriter {
 public:
  VersionWriter() : thread_([this] { run(); }) {}
  // Runs what is still queued before the process ends, so a save just answered keeps its version.
  ~VersionWriter() {
    {
      std::lock_guard<std::mutex> l(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> l(mutex_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
  }

  void settle() {
    if (std::this_thread::get_id() == thread_.get_id()) return;
    std::unique_lock<std::mutex> l(mutex_);
    changed_.wait(l, [this] { return jobs_.empty() && !busy_; });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> l(mutex_);
    for (;;) {
      changed_.wait(l, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      l.unlock();
      try {
        job();
      } catch (const std::exception&) {
        // A version that cannot be written is skipped, as an inline one would be.
      }
      l.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

VersionWriter& writer() {
  static VersionWriter w;
  return w;
}

}  // namespace

void queue_version_write(std::function<void()> job) { writer().post(std::move(job)); }

void settle_version_writes() { writer().settle(); }

}  // namespace penlume
