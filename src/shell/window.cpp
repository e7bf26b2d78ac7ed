/*
 * Builds the one undecorated main window around a WebKit view that injects the page library into
 * the top frame at document start and keeps the main frame on the app's own page. The constructor
 * wires the view's handlers: resize edges, window move and file drop attach to the view, policy
 * decisions refuse foreign main-frame loads, load changes gate event delivery, and window-state
 * events track the maximised and full-screen flags. Events reach the page through deliver_event,
 * which holds them while a load is under way and replays them in order once it finishes. load_page
 * must be called after construction before anything is shown in the view.
 */
#include "shell/window.h"

#include <gio/gio.h>

#include <cstring>

#include "shell/color_chooser.h"
#include "shell/opener.h"
#include "shell/tooltips.h"

namespace penlume::shell {
namespace {

constexpr const char* kPageOrigin = "penlume://app/";

// Decodes the bundled PNG through a pixbuf loader; a missing asset or a failed write or close
// leaves the window without an icon. The pixbuf belongs to the loader and gtk_window_set_icon
// takes its own reference, so the loader is unreffed whether or not an icon was set.
void set_icon(GtkWindow* window, const AssetTable& assets) {
  auto png = assets.read("/build/icon.png");
  if (!png) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pix);
  }
  g_object_unref(loader);
}

}  // namespace

MainWindow::MainWindow(WebKitWebContext* context, bool automation, const AppContext& app,
                       const std::string& page_library) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Injected into the top frame only and before any page script runs, so the page's own code finds
  // the library already defined.
  WebKitUserScript* script = webkit_user_script_new(page_library.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                       "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  // The view holds the manager from here on, so the local reference is dropped.
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Developer extras follow the automation flag: the inspector is offered only when the view is
  // driven by automation.
  webkit_settings_set_enable_developer_extras(settings, automation ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Measured under Xvfb: GL compositing costs about 100 MB (PSS 360 MB against 263 MB) and
  // buys nothing a text page needs.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, AppConfig::window_title);
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_default_size(window_, AppConfig::width, AppConfig::height);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = AppConfig::min_width;
  hints.min_height = AppConfig::min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_icon(window_, app.assets);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  // The edges come first: a press there resizes and goes no further.
  edges_ = std::make_unique<WindowEdges>(window_, GTK_WIDGET(view_));
  move_ = std::make_unique<WindowMove>(window_, GTK_WIDGET(view_));
  // Dropped files go through deliver_event, so a drop made while the page loads waits for it.
  drop_ = std::make_unique<FileDrop>(GTK_WIDGET(view_), [this](const std::string& e, const json& a) { deliver_event(e, a); });
  attach_color_chooser(view_, window_);
  hide_tooltips_on_input(GTK_WIDGET(view_));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
}

void MainWindow::load_page() {
  // The URI starts with kPageOrigin, the same prefix on_decide_policy accepts as the app's own.
  webkit_web_view_load_uri(view_, (std::string(kPageOrigin) + AppConfig::page).c_str());
}

void MainWindow::present() {
  // Deiconifying first brings a minimised window back rather than only raising it; focus then goes
  // to the view so keys reach the page.
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Both flags are rewritten from the new state bits on every event; returning FALSE lets other
  // handlers see it.
  w->maximized_ = (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  w->fullscreen_ = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// The window shows the page and nothing else: a main-frame load of anything else is refused
// when its answer arrives, and a clicked web or mail link goes to the system opener instead.
// Frames (embedded players, local pages) load freely.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  // A prefix test on the raw URI string; a null URI counts as foreign.
  auto is_own = [](const char* uri) { return uri && std::strncmp(uri, kPageOrigin, std::strlen(kPageOrigin)) == 0; };
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Responses for subframes and subresources pass untouched, so embedded frames load freely.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    if (is_own(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A navigation action proceeds when it targets the app's own origin or was not a link click; a
  // main-frame load elsewhere is then stopped at its response above. Any other non-response
  // decision, such as a new-window request, is always ignored. For example, a clicked https link
  // is ignored here and handed to open_web_link, while a script's window.open is ignored and
  // opened nowhere.
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_own(uri) || !clicked)) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (uri && clicked) open_web_link(uri);
  return TRUE;
}

void MainWindow::start_dragging() { move_->request(); }

void MainWindow::toggle_maximize() {
  if (is_maximized()) gtk_window_unmaximize(window_);
  else gtk_window_maximize(window_);
}

// True when either GTK or the last window-state event reports maximised.
bool MainWindow::is_maximized() const { return gtk_window_is_maximized(window_) || maximized_; }

void MainWindow::set_fullscreen(bool on) {
  if (on) gtk_window_fullscreen(window_);
  else gtk_window_unfullscreen(window_);
  // Set at once, before the window manager confirms; on_window_state overwrites it with the real
  // state when its event arrives.
  fullscreen_ = on;
}

void MainWindow::deliver_event(const std::string& event, const json& args) {
  if (!page_loaded_) {
    held_events_.emplace_back(event, args);
    return;
  }
  run_event(event, args);
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // A new load starts holding events again; only WEBKIT_LOAD_FINISHED releases them.
  if (event == WEBKIT_LOAD_STARTED) w->page_loaded_ = false;
  if (event != WEBKIT_LOAD_FINISHED) return;
  w->page_loaded_ = true;
  // A moved-from vector is valid but unspecified, so it is cleared explicitly before new events
  // can be appended.
  auto held = std::move(w->held_events_);
  w->held_events_.clear();
  for (const auto& [name, args] : held) w->run_event(name, args);
}

void MainWindow::run_event(const std::string& event, const json& args) {
  // The dispatch runs only if the page library has defined window.__PENLUME__; otherwise the
  // expression does nothing. The event name is JSON-encoded so it becomes a quoted string literal,
  // and the arguments are dumped compactly with invalid UTF-8 replaced instead of throwing: event
  // "x" with {"a":1} gives window.__PENLUME__&&window.__PENLUME__.__dispatch("x",{"a":1}).
  std::string js = "window.__PENLUME__&&window.__PENLUME__.__dispatch(" + json(event).dump() + "," +
                   args.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
  // No callback is passed, so the script's result and any error in it go unseen.
  webkit_web_view_evaluate_javascript(view_, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace penlume::shell
