/*
 * Starts the GTK and WebKit shell. It first hands the command line to a running instance if there
 * is one; otherwise it builds the web context, registers the custom schemes, and creates the
 * window, dispatcher and IPC intake, all held in a Runtime. It then wires the close and automation
 * signals and enters the GTK main loop. GtkShell is how commands reach the window, and it posts
 * each request to the main thread. The Runtime lives on run_shell's stack, and its address is
 * given to every signal and scheme callback, so it must outlive gtk_main.
 */
#include "shell/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "main/paths.h"
#include "main/second_launch.h"

#include "shell/app_config.h"
#include "shell/builtins.h"
#include "shell/clipboard_bytes.h"
#include "shell/color_scheme.h"
#include "shell/dialogs.h"
#include "shell/ipc.h"
#include "shell/ipc_key.h"
#include "shell/main_thread.h"
#include "shell/page_extension.h"
#include "shell/page_scheme.h"
#include "shell/print.h"
#include "shell/setup.h"
#include "shell/theme_background.h"
#include "shell/single_instance.h"
#include "shell/web_context.h"
#include "shell/window.h"
#include "shell/window_state.h"

namespace penlume {
namespace {

using shell::post_main;

// Ends the process from the main thread: the geometry is written first, and nothing else
// is awaited (running requests, timers and watchers end with the process).
[[noreturn]] void exit_now(shell::WindowStateTracker& window_state, int code) {
  window_state.save(shell::kTrackedState);
  // _Exit runs no destructors or atexit handlers and flushes nothing itself, so every stdio stream
  // is flushed by hand first.
  std::fflush(nullptr);
  std::_Exit(code);
}

// The shell as commands see it; every request is carried out on the main thread.
class GtkShell : public ShellHandle {
 public:
  GtkShell(shell::MainWindow& w, shell::WindowStateTracker& s) : window_(w), window_state_(s) {}
  void emit(const std::string& event, json args) override {
    // The event name and arguments are moved into the posted task, because the caller's values may
    // be gone by the time the main thread runs it.
    post_main([this, event, args = std::move(args)] { window_.deliver_event(event, args); });
  }
  void show_main_window() override {
    post_main([this] { window_.present(); });
  }
  void save_window_state() override {
    post_main([this] { window_state_.save(shell::kTrackedState); });
  }
  void exit(int code) override {
    // The process always ends on the main thread, never on the thread that asked for it.
    post_main([this, code] { exit_now(window_state_, code); });
  }
  void read_clipboard(const std::string& type, std::function<void(std::optional<std::string>)> done) override {
    // done is moved along with the task, so it runs from the main-thread read rather than on the
    // caller's thread.
    post_main([type, done = std::move(done)]() mutable { shell::read_clipboard_bytes(type, std::move(done)); });
  }

 private:
  shell::MainWindow& window_;
  shell::WindowStateTracker& window_state_;
};

// Every member except context starts null and is filled by run_shell in dependency order: window,
// window state, handle, dispatcher, then IPC intake, each using the ones before it.
struct Runtime {
  shell::AppContext context;
  std::unique_ptr<shell::MainWindow> window;
  std::unique_ptr<shell::WindowStateTracker> window_state;
  std::unique_ptr<GtkShell> handle;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<shell::IpcIntake> ipc;
};

// rt.ipc is still null when this runs. The ipc callback only dereferences it when a request
// arrives, and run_shell sets it before the page is loaded.
void register_schemes(WebKitWebContext* ctx, Runtime& rt) {
  webkit_web_context_register_uri_scheme(
      ctx, "penlume",
      [](WebKitURISchemeRequest* r, gpointer d) { shell::serve_page_file(r, static_cast<Runtime*>(d)->context.assets); },
      &rt, nullptr);
  webkit_web_context_register_uri_scheme(
      ctx, "ipc", [](WebKitURISchemeRequest* r, gpointer d) { static_cast<Runtime*>(d)->ipc->serve(r); },
      &rt, nullptr);
  webkit_web_context_register_uri_scheme(
      ctx, "asset", [](WebKitURISchemeRequest* r, gpointer) { shell::serve_local_file(r); }, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  // All three schemes are marked secure and CORS-enabled, so the page can fetch across them.
  for (const char* scheme : {"penlume", "ipc", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(sm, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme);
  }
}

// The driver asks for a view when its session starts: it gets the one window's view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell::AppConfig::lower_name);
  webkit_application_info_set_version(info, 2, 3, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Every create-web-view request returns the same view, so a driver never gets a second window.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     // The window stays hidden until the page or the fallback shows it.
                     return static_cast<Runtime*>(d)->window->view();
                   }),
                   data);
}

}  // namespace

// Only --automation is recognized, and argument 0 is skipped; all arguments are kept so a second
// launch can hand them over.
ShellOptions parse_shell_options(const std::vector<std::string>& args) {
  ShellOptions o;
  o.args = args;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") o.automation = true;
  }
  return o;
}

int run_shell(const ShellOptions& options, AppState& state, const CommandTable& commands) {
  // Before any window exists: a second launch hands over its command line and ends.
  std::error_code ec;
  // The error code keeps a failure to read the working folder from throwing.
  shell::SecondLaunch self{options.args, path_text(std::filesystem::current_path(ec))};
  shell::SingleInstance::Role role;
  auto instance = shell::SingleInstance::claim(shell::SingleInstance::folder(state.data_dir), self, role);
  // HandedOver means a running instance took the command line, so this process ends with code 0
  // before touching the display.
  if (role == shell::SingleInstance::Role::HandedOver) return 0;

  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
  Runtime rt{shell::build_context(), nullptr, nullptr, nullptr, nullptr, nullptr};
  // A fresh key each run goes both into the page library and into the IPC routes.
  const std::string ipc_key = shell::new_ipc_key();

  WebKitWebContext* ctx = shell::new_web_context();
  if (options.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), &rt);
    shell::enable_scripted_dialogs();
  }
  register_schemes(ctx, rt);
  shell::load_page_extension(ctx);

  rt.window = std::make_unique<shell::MainWindow>(ctx, options.automation, rt.context,
                                                 shell::page_library_with_key(shell::shell_page_library(), ipc_key));
  // Read without waiting: a settings write in progress leaves the last values in place.
  shell::set_pdf_settings(rt.window->view(), [&state]() -> std::optional<json> {
    // pdf stays none unless try_with runs the lambda; a missing or non-object pdf member yields an
    // empty object instead.
    std::optional<json> pdf;
    state.settings.try_with([&pdf](Settings& s) {
      auto it = s.values.find("pdf");
      pdf = it != s.values.end() && it->is_object() ? *it : json::object();
    });
    return pdf;
  });
  rt.window_state = std::make_unique<shell::WindowStateTracker>(rt.window->window(), shell::AppConfig::window_label);
  rt.handle = std::make_unique<GtkShell>(*rt.window, *rt.window_state);
  rt.dispatcher = std::make_unique<Dispatcher>(commands, state, *rt.handle);
  shell::IpcRoutes routes;
  routes.view = rt.window->view();
  routes.key = ipc_key;
  routes.command = [&rt](Request&& r) { return rt.dispatcher->dispatch_command(std::move(r)); };
  // A builtin is allowed only when its name is among the context's window permissions.
  routes.builtin_allowed = [&rt](const std::string& n) { return rt.context.window_permissions.count(n) != 0; };
  routes.builtin = [&rt](const std::string& n, const json& a, std::shared_ptr<Responder> r) {
    shell::run_builtin(*rt.window, n, a, std::move(r));
  };
  rt.ipc = std::make_unique<shell::IpcIntake>(std::move(routes));
  g_signal_connect(rt.window->view(), "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* m, gpointer d) -> gboolean {
                     // TRUE tells WebKit the intake handled the message.
                     return static_cast<Runtime*>(d)->ipc->serve_message(m) ? TRUE : FALSE;
                   }),
                   &rt);

  // The system's close request goes to the page, which decides; the window stays.
  g_signal_connect(rt.window->window(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto* rt = static_cast<Runtime*>(d);
                     rt->window_state->take_current();
                     rt->handle->emit("request-close", json::array());
                     // Returning TRUE stops GTK's default handling, so the window is not
                     // destroyed; only the page's answer can close it.
                     return TRUE;
                   }),
                   &rt);
  if (options.automation) {
    // Under automation, the view's close ends the process at once with code 0, after the geometry
    // is saved.
    g_signal_connect(rt.window->view(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                       exit_now(*static_cast<Runtime*>(d)->window_state, 0);
                     }),
                     &rt);
  }
  if (instance) {
    instance->listen([&state, &rt](shell::SecondLaunch launch) {
      on_second_instance(state, *rt.handle, launch.args, launch.cwd);
    });
  }

  shell::setup(*rt.window_state, state, *rt.handle);
  std::string theme;
  // theme stays empty when the lock is busy or the member is not a text.
  state.settings.try_with([&theme](Settings& s) {
    auto it = s.values.find("theme");
    if (it != s.values.end() && it->is_string()) theme = it->get<std::string>();
  });
  // The page starts in the desktop's colour scheme, on its theme's background from the first frame.
  // The background is painted at once as well: under load the window may be shown by the start's
  // fallback before the desktop has answered.
  shell::paint_theme_background(rt.window->window(), rt.window->view(), theme);
  // The page is loaded only from this callback, once the colour scheme is known. The theme
  // captured here is the start-up value, so later theme changes do not reach it.
  shell::follow_desktop_color_scheme([&rt, theme] {
    shell::paint_theme_background(rt.window->window(), rt.window->view(), theme);
    rt.window->load_page();
  });
  // The loop runs until exit_now ends the process; the return below is reached only if the loop
  // quits on its own.
  gtk_main();
  return 0;
}

}  // namespace penlume
