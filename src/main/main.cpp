#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "main/all_commands.h"
#include "platform/known_folders.h"
#include "platform/secret_store.h"
#include "settings/secrets_load.h"
#include "settings/startup_load.h"
#include "shell/app.h"

namespace {

// A test that holds the store stopped sets a longer limit: on a loaded machine the start alone
// can take the default's time.
std::chrono::milliseconds store_answer_limit() {
  const char* v = std::getenv("PENLUME_TEST_STORE_LIMIT_MS");
  unsigned long ms = 0;
  if (!v || std::from_chars(v, v + std::strlen(v), ms).ec != std::errc() || ms == 0) return penlume::kStoreAnswerLimit;
  return std::chrono::milliseconds(ms);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace penlume;
  // A write past a file-size limit or into a closed socket must fail that write, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  ShellOptions options = parse_shell_options(args);

  auto data = data_dir();
  AppState state(data, load_settings_at_start(data));
  start_secrets_load(state, secret_read, store_answer_limit()).detach();
  CommandTable commands = all_commands();

  try {
    int code = run_shell(options, state, commands);
    // The secrets' load may still be waiting on the store: the process ends without tearing down
    // the state it writes into, as the shell's own exit does.
    std::fflush(nullptr);
    std::_Exit(code);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Penlume 启动失败: %s\n", e.what());
    std::_Exit(1);
  }
}
