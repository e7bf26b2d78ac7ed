#pragma once
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "main/command_groups.h"
#include "platform/secret_store.h"
#include "settings/secrets_load.h"
#include "settings/startup_load.h"
#include "support/fake_shell.h"
#include "support/temp_home.h"

namespace penlume::testing {

// The settings commands as the program runs them: loaded from a real data folder in a fresh
// HOME, answered through the dispatcher. restart() is the next start of the program; start()
// returns once the secrets are loaded, start_loading() as soon as their load has begun.
class SettingsApp {
 public:
  struct Answer {
    bool ok = false;
    json value;
    std::string error;
  };

  SettingsApp() : data_(home_.path("home/.config/Penlume")), file_(data_ / "settings.json") {
    register_settings_commands(table_);
  }
  ~SettingsApp() { stop(); }

  const std::filesystem::path& data_dir() const { return data_; }
  const std::filesystem::path& file() const { return file_; }
  void write_file(const std::string& bytes) const { home_.write("home/.config/Penlume/settings.json", bytes); }
  std::string file_bytes() const { return TempHome::read(file_); }
  json file_json() const { return json::parse(file_bytes()); }

  void start() {
    start_loading(secret_read);
    finish_load();
  }
  void start_loading(SecretReader read, std::chrono::milliseconds limit = kStoreAnswerLimit) {
    // Loading asks the Secret Service: never the desktop's own, which may prompt and hang.
    if (!std::getenv("PENLUME_SECRET_SERVICE"))
      throw std::runtime_error("run through tests/support/secret-service-gtest (ctest does)");
    stop();
    state_ = std::make_unique<AppState>(data_, load_settings_at_start(data_));
    dispatcher_ = std::make_unique<Dispatcher>(table_, *state_, shell_);
    loader_ = start_secrets_load(*state_, std::move(read), limit);
  }
  // Until the load has ended, plain copies moved into the store included.
  void finish_load() {
    if (loader_.joinable()) loader_.join();
  }
  void restart() { start(); }
  AppState& state() { return *state_; }

  // Sent without waiting for the answer.
  std::shared_ptr<RecordingResponder> send(const std::string& name, json args = json::object()) {
    auto r = std::make_shared<RecordingResponder>();
    Request req;
    req.command = name;
    req.args = std::move(args);
    req.responder = r;
    EXPECT_TRUE(dispatcher_->dispatch_command(std::move(req))) << name;
    return r;
  }
  static Answer answer_of(RecordingResponder& r) {
    r.wait();
    EXPECT_EQ(r.replies.size() + r.rejections.size(), 1u);
    if (!r.replies.empty()) return {true, json::parse(r.replies[0].body), ""};
    return {false, nullptr, r.rejections[0]};
  }
  Answer call(const std::string& name, json args = json::object()) { return answer_of(*send(name, std::move(args))); }
  json view() {
    auto a = call("get_settings");
    EXPECT_TRUE(a.ok) << a.error;
    return a.value;
  }
  json set(json patch) {
    auto a = call("set_settings", json{{"patch", std::move(patch)}});
    EXPECT_TRUE(a.ok) << a.error;
    return a.value;
  }

 private:
  void stop() {
    finish_load();
    dispatcher_.reset();
    state_.reset();
  }
  TempHome home_;
  std::filesystem::path data_, file_;
  CommandTable table_;
  FakeShell shell_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::thread loader_;
};

// Which Secret Service the test launcher gave this process (tests/support/secret-service-gtest).
inline void expect_secret_service(const char* mode) {
  const char* got = std::getenv("PENLUME_SECRET_SERVICE");
  ASSERT_TRUE(got && std::string(got) == mode)
      << "run through tests/support/secret-service-gtest (ctest does): this test needs the Secret Service mode "
      << mode;
}

}  // namespace penlume::testing
