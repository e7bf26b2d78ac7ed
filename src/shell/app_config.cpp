/*
 * Builds the application context from the asset table linked into the binary and the set of shell
 * commands the main window may call. The command set is built once, on first use, by turning each
 * plugin group into names such as "plugin:window|minimize". build_context constructs the context
 * on a thread of its own with an 8 MiB stack and joins that thread before returning, so the caller
 * waits until the context exists. An exception during construction is printed and ends the process
 * instead of reaching the caller.
 */
#include "shell/app_config.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace penlume::shell {
namespace {

// Each group and command become one "plugin:<group>|<command>" entry; a repeated command collapses
// into a single set entry.
std::set<std::string> permissions() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "shell_version"}},
      {"clipboard-manager", {"read_text", "write_html", "write_text"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "print", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
                  "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                  "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                  "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                  "is_resizable", "is_visible", "minimize", "monitor_from_point", "outer_position",
                  "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_fullscreen",
                  "set_title", "start_dragging", "theme", "title", "toggle_maximize"}},
  };
  std::set<std::string> out;
  for (const auto& [plugin, names] : groups) {
    // Example: group "dialog" with command "open" gives "plugin:dialog|open".
    for (const auto& n : names) out.insert("plugin:" + plugin + "|" + n);
  }
  return out;
}

void* build_on_thread(void* slot) {
  auto* out = static_cast<std::optional<AppContext>*>(slot);
  try {
    // AssetTable::embedded throws when the blob is malformed. An exception cannot cross into the
    // joining thread, so it is caught on this thread.
    out->emplace(AppContext{AssetTable::embedded(), main_window_permissions()});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the application context failed during creation: %s\n", e.what());
    // Exiting here also means build_context never sees an empty result.
    std::exit(101);
  }
  return nullptr;
}

}  // namespace

const std::set<std::string>& main_window_permissions() {
  // A function-local static is built on the first call, and that start-up is thread-safe. The
  // reference stays valid until the program exits.
  static const std::set<std::string> table = permissions();
  return table;
}

AppContext build_context() {
  std::optional<AppContext> result;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8388608);
  pthread_t thread;
  // The thread writes into `result` by its address. This is sound only because the join below
  // happens before `result` goes out of scope.
  if (pthread_create(&thread, &attr, build_on_thread, &result) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  // `result` always holds a value here: the thread either fills it or ends the process.
  return std::move(*result);
}

}  // namespace penlume::shell
