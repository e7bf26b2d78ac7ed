#pragma once
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "main/app_state.h"
#include "main/command_groups.h"
#include "main/shell_handle.h"

namespace penlume::testing {

// GCC 12 warns (-Wrestrict, falsely) on a literal joined to a temporary string.
inline std::string numbered(const char* stem, int n) {
  std::string out(stem);
  out += std::to_string(n);
  return out;
}

using Clock = std::chrono::steady_clock;
// Generous: CI is a busy two-core machine; a passing run never waits this long.
constexpr auto kPatience = std::chrono::seconds(30);

// Records each event with the time it was sent, and lets a test wait for a count of them.
class EventLog : public ShellHandle {
 public:
  struct Event {
    std::string name;
    json args;
    Clock::time_point at;
  };
  void emit(const std::string& event, json args) override {
    std::lock_guard<std::mutex> l(m_);
    events_.push_back({event, std::move(args), Clock::now()});
    cv_.notify_all();
  }
  void show_main_window() override {}
  void save_window_state() override {}
  void exit(int) override {}

  // All events once there are at least `n`, or what came within the patience.
  std::vector<Event> wait_for(std::size_t n) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait_for(l, kPatience, [&] { return events_.size() >= n; });
    return events_;
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> l(m_);
    return events_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// The state and the shell of one editor; the state, and with it the watcher, goes first.
struct WorkspaceApp {
  explicit WorkspaceApp(const std::filesystem::path& data) : state(data, settings_in(data)) {
    register_folder_commands(table);
    register_list_commands(table);
  }
  // The command's reply, or its rejection text after "rejected: ".
  std::string call(const std::string& name, json args) {
    Request req;
    req.command = name;
    req.args = std::move(args);
    Call c{req, state, log, Args(req)};
    try {
      return table.find(name)->body(c).body;
    } catch (const CommandError& e) {
      return std::string("rejected: ") + e.what();
    }
  }
  bool stamped() {
    return state.event_stamps.with([](auto& m) { return m.count("__folder__") > 0; });
  }
  std::uint64_t stamp() {
    return state.event_stamps.with([](auto& m) { return m.count("__folder__") ? m.at("__folder__") : 0; });
  }

  static Settings settings_in(const std::filesystem::path& data) {
    Settings s;
    s.path = data / "settings.json";
    return s;
  }

  CommandTable table;
  EventLog log;
  AppState state;
};

}  // namespace penlume::testing
