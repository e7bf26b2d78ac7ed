#pragma once
#include <filesystem>
#include <string>

#include "main/dispatcher.h"
#include "support/fake_shell.h"

namespace penlume::testing {

// Runs one command group's bodies on the test's own thread; a rejection arrives as CommandError.
struct CommandRunner {
  CommandRunner(const std::filesystem::path& data, void (*register_group)(CommandTable&))
      : state(data, Settings{}) {
    register_group(table);
  }
  std::string call(const std::string& name, json args) {
    Request req;
    req.command = name;
    req.args = std::move(args);
    Call c{req, state, shell, Args(req)};
    Reply r = table.find(name)->body(c);
    if (r.after) r.after();
    return r.body;
  }
  CommandTable table;
  AppState state;
  FakeShell shell;
};

}  // namespace penlume::testing
