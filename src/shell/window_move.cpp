/*
 * Turns a press on a drag region into a window-manager move, but only after the pointer has passed
 * GTK's drag threshold with the button still held. The three view signal handlers record the press
 * origin, the latest root pointer position and whether the button is still down. request() arms
 * the move for the current press, and begin_when_far() starts it either then or on a later motion.
 * held_ and armed_ are cleared when the pressed button is released or the move begins.
 */
#include "shell/window_move.h"

namespace penlume::shell {

WindowMove::WindowMove(GtkWindow* window, GtkWidget* view) : window_(window), view_(view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
}

gboolean WindowMove::on_press(GtkWidget*, GdkEventButton* ev, gpointer self) {
  auto* m = static_cast<WindowMove*>(self);
  // Only single presses reset the state; the double and triple press events GDK also sends leave
  // the held press and its origin untouched.
  if (ev->type != GDK_BUTTON_PRESS) return FALSE;
  m->held_ = true;
  m->armed_ = false;
  m->button_ = ev->button;
  m->press_x_ = m->pointer_x_ = ev->x_root;
  m->press_y_ = m->pointer_y_ = ev->y_root;
  return FALSE;
}

gboolean WindowMove::on_release(GtkWidget*, GdkEventButton* ev, gpointer self) {
  auto* m = static_cast<WindowMove*>(self);
  // Releasing some other button leaves the held press and any armed request in place.
  if (ev->button == m->button_) m->held_ = m->armed_ = false;
  return FALSE;
}

gboolean WindowMove::on_motion(GtkWidget*, GdkEventMotion* ev, gpointer self) {
  auto* m = static_cast<WindowMove*>(self);
  m->pointer_x_ = ev->x_root;
  m->pointer_y_ = ev->y_root;
  if (m->armed_) m->begin_when_far(ev->time);
  return FALSE;
}

void WindowMove::request() {
  if (!held_) return;
  armed_ = true;
  begin_when_far(gtk_get_current_event_time());
}

void WindowMove::begin_when_far(guint32 time) {
  if (!gtk_drag_check_threshold(view_, static_cast<int>(press_x_), static_cast<int>(press_y_),
                                static_cast<int>(pointer_x_), static_cast<int>(pointer_y_))) {
    return;
  }
  // The window manager owns the pointer from here; no release reaches the view.
  held_ = armed_ = false;
  // The move starts from the press point with the pressed button, not from where the pointer is
  // now.
  gtk_window_begin_move_drag(window_, static_cast<int>(button_), static_cast<int>(press_x_),
                             static_cast<int>(press_y_), time);
}

}  // namespace penlume::shell
