/*
 * Remembers one window's unmaximised geometry and modes, and stores them in a JSON file keyed by
 * window label. restore() fits the saved rectangle to the current monitor work areas and applies
 * it. Configure events are debounced by a 150 ms timer before take_current() records size and
 * position, while window-state events keep the maximised and full-screen flags. save() takes the
 * geometry once more, then rewrites the file with only this label's entry replaced.
 */
#include "shell/window_state.h"

#include <system_error>
#include <vector>

#include "fileio/file_bytes.h"
#include "main/json_parse.h"
#include "platform/known_folders.h"
#include "shell/app_config.h"

namespace penlume::shell {
namespace fs = std::filesystem;
namespace {

// Work areas leave out panels and docks, so a fitted window is not placed under one.
std::vector<Rect> monitor_areas(GtkWindow* window) {
  std::vector<Rect> out;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
    out.push_back({r.x, r.y, r.width, r.height});
  }
  return out;
}

bool is_normal(GtkWindow* window) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
  if (!g) return !gtk_window_is_maximized(window);
  auto s = gdk_window_get_state(g);
  // Tiled (snapped) windows count as not normal too, so a half-screen size is never stored as the
  // normal one.
  return !(s & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                GDK_WINDOW_STATE_TILED));
}

}  // namespace

fs::path window_state_file() {
  return roaming_app_data().value_or(system_temp_dir()) / AppConfig::identifier / ".window-state.json";
}

json read_window_states(const fs::path& file) {
  std::string bytes;
  try {
    bytes = read_regular_file(file);
  } catch (const std::system_error&) {
    // A missing or unreadable file reads as no saved windows: restore finds nothing and save
    // starts a new object.
    return json::object();
  }
  JsonParse parsed = parse_json(bytes);
  return parsed.value && parsed.value->is_object() ? std::move(*parsed.value) : json::object();
}

WindowStateTracker::WindowStateTracker(GtkWindow* window, std::string label)
    : window_(window), label_(std::move(label)) {
  current_.maximized = false;
  current_.fullscreen = false;
  current_.decorated = gtk_window_get_decorated(window_) == TRUE;
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
}

bool WindowStateTracker::restore(unsigned flags) {
  json doc = read_window_states(window_state_file());
  auto it = doc.find(label_);
  if (it == doc.end()) return false;
  WindowGeometry saved = geometry_from_json(*it, flags);
  bool applied = false;
  if (saved.normal) {
    // A rectangle whose title bar lies on no monitor is dropped, and the window keeps its
    // configured size and centring.
    if (auto placed = fit_to_monitors(*saved.normal, monitor_areas(window_))) {
      // GTK_WIN_POS_NONE stops a configured centring from overriding the explicit move that
      // follows.
      gtk_window_set_position(window_, GTK_WIN_POS_NONE);
      gtk_window_resize(window_, placed->width, placed->height);
      gtk_window_move(window_, placed->x, placed->y);
      current_.normal = placed;
      applied = true;
    }
  }
  if (saved.decorated) {
    gtk_window_set_decorated(window_, *saved.decorated);
    current_.decorated = saved.decorated;
    applied = true;
  }
  // Maximised and full screen only make sense where the window was placed.
  if (applied || !saved.normal) {
    if (saved.maximized.value_or(false)) gtk_window_maximize(window_);
    if (saved.fullscreen.value_or(false)) gtk_window_fullscreen(window_);
    current_.maximized = saved.maximized.value_or(false);
    current_.fullscreen = saved.fullscreen.value_or(false);
  }
  return applied;
}

void WindowStateTracker::take_current() {
  current_.decorated = gtk_window_get_decorated(window_) == TRUE;
  // Decoration is read each time, but size and position only while the window is realised and
  // normal, so current_.normal keeps the last normal rectangle through maximise and full screen.
  if (!gtk_widget_get_realized(GTK_WIDGET(window_)) || !is_normal(window_)) return;
  Rect r;
  gtk_window_get_size(window_, &r.width, &r.height);
  gtk_window_get_position(window_, &r.x, &r.y);
  current_.normal = r;
}

bool WindowStateTracker::save(unsigned flags) {
  take_current();
  // Re-reading just before writing keeps the entries other windows have saved since startup.
  json doc = read_window_states(window_state_file());
  doc[label_] = geometry_to_json(current_, flags);
  fs::path file = window_state_file();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::string text = doc.dump();
  return g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr) == TRUE;
}

WindowStateTracker::~WindowStateTracker() {
  if (settle_source_) g_source_remove(settle_source_);
}

// A maximise arrives as a resize before its state change; the size is taken once the
// window has settled, so a maximised size is never remembered as the normal one.
gboolean WindowStateTracker::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* t = static_cast<WindowStateTracker*>(self);
  // Each configure restarts the 150 ms timer, so only the last of a burst of resizes is taken.
  if (t->settle_source_) g_source_remove(t->settle_source_);
  t->settle_source_ = g_timeout_add(150, on_settled, t);
  return FALSE;
}

gboolean WindowStateTracker::on_settled(gpointer self) {
  auto* t = static_cast<WindowStateTracker*>(self);
  // Cleared first because returning G_SOURCE_REMOVE ends this source, and the destructor must not
  // remove it again.
  t->settle_source_ = 0;
  t->take_current();
  return G_SOURCE_REMOVE;
}

gboolean WindowStateTracker::on_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
  auto* t = static_cast<WindowStateTracker*>(self);
  auto s = ev->new_window_state;
  if (s & GDK_WINDOW_STATE_ICONIFIED) return FALSE;  // minimised keeps the modes it had
  t->current_.maximized = (s & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  t->current_.fullscreen = (s & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

}  // namespace penlume::shell
