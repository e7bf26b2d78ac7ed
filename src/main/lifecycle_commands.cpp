/*
 * Handles a second launch: it shows the main window and emits an "open-file" event for each
 * document the launch's arguments name. It also registers exit_app, which saves window state and
 * settles pending version writes before the shell exits, and app_ready, which shows the main
 * window.
 */
#include <filesystem>

#include "fileio/document_read.h"
#include "fileio/version_queue.h"
#include "main/command_groups.h"
#include "main/paths.h"
#include "main/second_launch.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> documents_of_launch(const std::vector<std::string>& args, const std::string& cwd) {
  // Without an absolute cwd, relative arguments cannot be resolved, so only absolute ones are
  // kept.
  if (fs::path(cwd).is_absolute()) return paths_from_args(args, cwd);
  // The first element is kept as the program path, because paths_from_args skips element 0. The
  // "/" below is never joined, since every kept argument is absolute.
  std::vector<std::string> absolute_only{args.empty() ? std::string() : args.front()};
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (fs::path(args[i]).is_absolute()) absolute_only.push_back(args[i]);
  }
  return paths_from_args(absolute_only, "/");
}

}  // namespace

void on_second_instance(AppState& state, ShellHandle& shell, const std::vector<std::string>& args,
                        const std::string& cwd) {
  shell.show_main_window();
  for (const std::string& path : documents_of_launch(args, cwd)) {
    try {
      shell.emit("open-file", json::array({open_document(state, path)}));
    } catch (const std::exception&) {
      // A document that cannot be opened is skipped; the others still open.
    }
  }
}

void register_lifecycle_commands(CommandTable& t) {
  // Inline puts this on the serial queue, after commands that arrived earlier.
  t.add("exit_app", Shape::Inline, [](Call& c) {
    c.shell.save_window_state();
    // The exit skips static destructors: versions of saves just answered are written first.
    settle_version_writes();
    // Window state and version writes must be done before this call, because the exit skips static
    // destructors.
    c.shell.exit(0);
    return Reply::null();
  });
  t.add("app_ready", Shape::Sync, [](Call& c) {
    c.shell.show_main_window();
    return Reply::null();
  });
}

}  // namespace penlume
