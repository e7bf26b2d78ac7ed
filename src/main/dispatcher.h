#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "main/app_state.h"
#include "main/args.h"
#include "main/request.h"
#include "main/shell_handle.h"
#include "main/work_queue.h"

namespace penlume {

// Where a command's body runs. Inline and Sync share one serial thread, so the page sees
// them in arrival order while the window stays responsive; Detached bodies decode their
// arguments there and start their own thread.
enum class Shape { Inline, Sync, Async, Blocking, Detached, Task };

struct Call {
  const Request& request;
  AppState& state;
  ShellHandle& shell;
  Args args;
};

using CommandBody = std::function<Reply(Call&)>;

class CommandTable {
 public:
  void add(std::string name, Shape shape, CommandBody body);
  struct Entry {
    Shape shape;
    CommandBody body;
  };
  const Entry* find(const std::string& name) const;

 private:
  std::map<std::string, Entry> entries_;
};

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppState& state, ShellHandle& shell);
  // False when the name is not a command; the request is then untouched.
  bool dispatch_command(Request&& request);

 private:
  void run(const CommandTable::Entry& entry, const Request& request);
  const CommandTable& table_;
  AppState& state_;
  ShellHandle& shell_;
  WorkQueue serial_;
  WorkQueue workers_;
  WorkQueue blocking_;
};

}  // namespace penlume
