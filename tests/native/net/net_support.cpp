/*
 * Helpers for the net tests. NodeServer starts a Node script, reads its port from the script's
 * first stdout line, and reads back the JSON-lines request log. EventLog records emitted events
 * under a mutex so tests can filter them or wait for them. NetCommands holds one process-wide
 * command table and AppState. scratch_dir makes one temporary folder that is removed at exit.
 */
#include "net_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "main/command_groups.h"

extern char** environ;

namespace penlume::testing {

NodeServer::NodeServer(const std::string& script, const std::filesystem::path& log) : log_(log) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string path = std::string(PENLUME_SOURCE_DIR) + "/tests/support/" + script;
  std::string log_text = log.string();
  const char* argv[] = {PENLUME_NODE, path.c_str(), "--log", log_text.c_str(), nullptr};
  // The child's stdout goes to the pipe's write end. The parent then closes its own copy, so the
  // read loop sees end of file if the child exits before printing.
  int rc = posix_spawn(&pid_, PENLUME_NODE, &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start node");
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  port_ = json::parse(line).at("port").get<int>();
}

NodeServer::~NodeServer() {
  if (pid_ > 0) {
    // SIGTERM is followed by waitpid so the child is reaped and not left as a zombie.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::vector<json> NodeServer::log() const {
  std::vector<json> out;
  std::ifstream in(log_);
  // Each log line is parsed as one JSON value. A missing or empty file gives an empty vector.
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

void EventLog::emit(const std::string& event, json args) {
  {
    std::lock_guard<std::mutex> l(m_);
    events_.emplace_back(event, std::move(args));
  }
  // Waiters are woken after the lock is released, so they can take m_ at once.
  cv_.notify_all();
}

std::vector<json> EventLog::of(const std::string& id) {
  std::lock_guard<std::mutex> l(m_);
  std::vector<json> out;
  for (const auto& [name, args] : events_) {
    // Example: emit("ai-done", ["r1", "x"]) is returned for id "r1" as ["ai-done", "r1", "x"].
    if (args.is_array() && !args.empty() && args[0] == id) {
      json e = json::array({name});
      for (const auto& a : args) e.push_back(a);
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::vector<json> EventLog::wait(const std::string& id, const std::function<bool(const std::vector<json>&)>& done) {
  std::unique_lock<std::mutex> l(m_);
  bool ok = cv_.wait_for(l, std::chrono::seconds(60), [&] {
    // of() locks m_ itself, and std::mutex is not recursive, so the predicate has to drop the lock
    // around done(of(id)).
    l.unlock();
    bool d = done(of(id));
    l.lock();
    return d;
  });
  l.unlock();
  // On the 60-second timeout this records a failure but still returns whatever events arrived.
  EXPECT_TRUE(ok) << "no end for " << id;
  return of(id);
}

std::vector<json> EventLog::wait_end(const std::string& id) {
  return wait(id, [](const std::vector<json>& es) {
    for (const auto& e : es) {
      if (e[0] == "ai-done" || e[0] == "ai-error") return true;
    }
    return false;
  });
}

std::vector<json> EventLog::of_event(const std::string& name) {
  std::lock_guard<std::mutex> l(m_);
  std::vector<json> out;
  for (const auto& [event, args] : events_) {
    if (event == name) out.push_back(args);
  }
  return out;
}

NetCommands::NetCommands() : state(scratch_dir() / "data", Settings{}) {
  register_ai_commands(table);
  register_ai_models(table);
  register_update_commands(table);
}

NetCommands& NetCommands::get() {
  static NetCommands* commands = new NetCommands();  // never destroyed: streams may outlive tests
  return *commands;
}

json NetCommands::call(const std::string& name, json args) {
  Request req;
  req.command = name;
  req.args = std::move(args);
  Call c{req, state, shell, Args(req)};
  // The command's response body is text, so it is parsed back into JSON for the caller.
  return json::parse(table.find(name)->body(c).body);
}

std::string unique_id(const std::string& stem) {
  static std::atomic<int> n{0};
  // The counter is shared by all stems: the first call ever returns "stem-1".
  return stem + "-" + std::to_string(++n);
}

std::filesystem::path scratch_dir() {
  // Never destroyed, so the exit handler that removes the folder can still read its name.
  static const std::filesystem::path* dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "penlume-net-XXXXXX").string();
    // mkdtemp rewrites XXXXXX in place, so it needs the writable buffer from t.data().
    auto* made = new std::filesystem::path(mkdtemp(t.data()));
    std::atexit([] {
      std::error_code ec;
      // scratch_dir() here returns the same static path, which is still valid because it is never
      // freed.
      std::filesystem::remove_all(scratch_dir(), ec);
    });
    return made;
  }();
  return *dir;
}

}  // namespace penlume::testing
