#pragma once
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

#include "fileio/document_watch.h"
#include "platform/doc_watch.h"
#include "support/temp_home.h"
#include "workspace/workspace_app.h"

namespace penlume::testing {

// The state and shell of one editor with its document, watch and folder commands.
struct WatchApp {
  explicit WatchApp(const std::filesystem::path& data) : state(data, WorkspaceApp::settings_in(data)) {
    register_document_commands(table);
    register_watch_commands(table);
    register_folder_commands(table);
  }
  std::string call(const std::string& name, json args) {
    Request req;
    req.command = name;
    req.args = std::move(args);
    Call c{req, state, log, Args(req)};
    Reply r = table.find(name)->body(c);
    if (r.after) r.after();
    return r.body;
  }
  void watch(const std::vector<std::string>& files) { call("watch_files", {{"files", files}}); }

  // Timers run in the order they fall due: once one set after the last notification has run,
  // every check that notification scheduled has run too.
  void flush_checks() {
    std::promise<void> ran;
    state.watch_timers.schedule("flush", std::chrono::milliseconds(350), [&] { ran.set_value(); });
    ran.get_future().wait();
  }

  CommandTable table;
  EventLog log;
  AppState state;
};

// All watches share one reader thread that takes notifications in the kernel's order: once a
// write to the barrier's own file has reached it, every earlier change has been handled.
class Barrier {
 public:
  explicit Barrier(const TempHome& home)
      : file_(home.write("barrier/b", "").string()), watch_([this](const std::vector<std::string>&) {
          std::lock_guard<std::mutex> l(m_);
          ++seen_;
          cv_.notify_all();
        }) {
    watch_.watch(file_);
  }
  bool pass() {
    std::unique_lock<std::mutex> l(m_);
    int before = seen_;
    l.unlock();
    std::ofstream(file_, std::ios::app) << "x";
    l.lock();
    return cv_.wait_for(l, kPatience, [&] { return seen_ > before; });
  }

 private:
  std::string file_;
  std::mutex m_;
  std::condition_variable cv_;
  int seen_ = 0;
  DocWatch watch_;  // last: it stops before what its handler uses goes
};

// Runs a shell command line in `folder`, as another program would change the files.
inline void run_in(const std::filesystem::path& folder, const std::string& line) {
  std::string cmd = "cd '" + folder.string() + "' && " + line;
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + line);
}

}  // namespace penlume::testing
