#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "main/dispatcher.h"
#include "support/fake_shell.h"

namespace penlume::testing {

// One answer of a command body: the reply, or the text it rejected with.
struct Answer {
  bool ok = false;
  Reply reply;
  std::string error;
  json value() const { return json::parse(reply.body); }
  // The bytes answered, wherever the reply holds them.
  std::string bytes() const { return reply.file ? reply.file->read_all() : reply.body; }
};

// Runs the bodies of some command groups on the test's thread, JSON or raw requests alike.
struct CommandApp {
  template <class... Groups>
  CommandApp(const std::filesystem::path& data, Groups... groups) : state(data, Settings{}) {
    (groups(table), ...);
  }
  Answer call(const std::string& name, json args) {
    Request req;
    req.command = name;
    req.args = std::move(args);
    return run(req);
  }
  Answer raw(const std::string& name, std::string bytes, std::map<std::string, std::string> headers) {
    return raw(name, RawBytes(std::move(bytes)), std::move(headers));
  }
  Answer raw(const std::string& name, RawBytes bytes, std::map<std::string, std::string> headers) {
    Request req;
    req.command = name;
    req.raw = true;
    req.bytes = std::move(bytes);
    req.headers = std::move(headers);
    return run(req);
  }
  void set_settings(const json& values) {
    state.settings.with([&](Settings& s) { s.values = values; });
  }

  CommandTable table;
  AppState state;
  FakeShell shell;

 private:
  Answer run(const Request& req) {
    Call c{req, state, shell, Args(req)};
    Answer a;
    try {
      a.reply = table.find(req.command)->body(c);
      a.ok = true;
      if (a.reply.after) a.reply.after();
    } catch (const CommandError& e) {
      a.error = e.what();
    }
    return a;
  }
};

}  // namespace penlume::testing
