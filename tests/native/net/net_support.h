#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "main/dispatcher.h"

namespace penlume::testing {

// A node server from tests/support, started for one test and stopped by its pid. It prints
// its port on its first line and logs each request it gets as a JSON line.
class NodeServer {
 public:
  NodeServer(const std::string& script, const std::filesystem::path& log);
  ~NodeServer();
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // What the server logged so far, one JSON value per request.
  std::vector<json> log() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path log_;
};

// Records events for the page, and lets a test wait on what has arrived.
class EventLog : public ShellHandle {
 public:
  void emit(const std::string& event, json args) override;
  void show_main_window() override {}
  void save_window_state() override {}
  void exit(int) override {}
  // The events whose first argument is `id`, in the order sent, as [name, args...].
  std::vector<json> of(const std::string& id);
  // Waits until the events of `id` satisfy `done`; fails the test after a generous limit.
  std::vector<json> wait(const std::string& id, const std::function<bool(const std::vector<json>&)>& done);
  std::vector<json> wait_end(const std::string& id);
  // The argument lists of every event of that name.
  std::vector<json> of_event(const std::string& name);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, json>> events_;
};

// The command table and one state for the whole test program: streams run on threads of
// their own and may outlive a test that stopped them.
struct NetCommands {
  static NetCommands& get();
  json call(const std::string& name, json args);
  CommandTable table;
  AppState state;
  EventLog shell;

 private:
  NetCommands();
};

std::string unique_id(const std::string& stem);
std::filesystem::path scratch_dir();

}  // namespace penlume::testing
