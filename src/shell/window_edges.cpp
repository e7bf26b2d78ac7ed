/*
 * Turns the outer band of an undecorated window's web view into resize handles. Motion events
 * classify the pointer into one of eight edges or the interior through edge_at, and show swaps the
 * view's cursor for a resize cursor while the pointer is on an edge, keeping the page's cursor to
 * put back when the pointer moves inside or leaves the view. A primary press on an edge restores
 * that cursor and hands the drag to the window manager. shown_ and page_cursor_ are the state
 * these handlers share, and the constructor must run before other press handlers are connected so
 * that edge presses are taken first.
 */
#include "shell/window_edges.h"

namespace penlume::shell {
namespace {

constexpr double kEdgePx = 6;

// The switch covers all eight edges; the pointer fallback is reached only for a value outside the
// enum.
GdkCursorType cursor_for(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return GDK_TOP_LEFT_CORNER;
    case GDK_WINDOW_EDGE_NORTH: return GDK_TOP_SIDE;
    case GDK_WINDOW_EDGE_NORTH_EAST: return GDK_TOP_RIGHT_CORNER;
    case GDK_WINDOW_EDGE_WEST: return GDK_LEFT_SIDE;
    case GDK_WINDOW_EDGE_EAST: return GDK_RIGHT_SIDE;
    case GDK_WINDOW_EDGE_SOUTH_WEST: return GDK_BOTTOM_LEFT_CORNER;
    case GDK_WINDOW_EDGE_SOUTH: return GDK_BOTTOM_SIDE;
    case GDK_WINDOW_EDGE_SOUTH_EAST: return GDK_BOTTOM_RIGHT_CORNER;
  }
  return GDK_LEFT_PTR;
}

}  // namespace

WindowEdges::WindowEdges(GtkWindow* window, GtkWidget* view) : window_(window), view_(view) {
  gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "leave-notify-event", G_CALLBACK(on_leave), this);
}

WindowEdges::~WindowEdges() {
  if (page_cursor_) g_object_unref(page_cursor_);
}

std::optional<GdkWindowEdge> WindowEdges::edge_at(double x, double y) const {
  GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(window_));
  // A window not yet realised has no edges either.
  if (!top || (gdk_window_get_state(top) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) {
    return std::nullopt;
  }
  double w = gtk_widget_get_allocated_width(view_);
  double h = gtk_widget_get_allocated_height(view_);
  // With a view 800 px wide, x = 3 gives column 0, x = 797 gives column 2 (797 >= 794) and x = 400
  // gives column 1; rows work the same on the height, and the centre cell is the interior.
  int col = x < kEdgePx ? 0 : x >= w - kEdgePx ? 2 : 1;
  int row = y < kEdgePx ? 0 : y >= h - kEdgePx ? 2 : 1;
  static constexpr GdkWindowEdge kEdges[3][3] = {
      {GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_EAST},
      {GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_EAST},
      {GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_EAST},
  };
  if (row == 1 && col == 1) return std::nullopt;
  return kEdges[row][col];
}

void WindowEdges::show(std::optional<GdkWindowEdge> edge) {
  GdkWindow* win = gtk_widget_get_window(view_);
  // The same edge again changes nothing, so a cursor is not recreated on every motion event.
  if (!win || edge == shown_) return;
  // The page's cursor is saved only on the step from no edge to an edge, so what comes back is
  // never an edge cursor.
  if (!shown_) {
    // Kept, so the page's cursor comes back whatever WebKit last set.
    GdkCursor* current = gdk_window_get_cursor(win);
    page_cursor_ = current ? GDK_CURSOR(g_object_ref(current)) : nullptr;
  }
  if (edge) {
    GdkCursor* c = gdk_cursor_new_for_display(gdk_window_get_display(win), cursor_for(*edge));
    gdk_window_set_cursor(win, c);
    g_object_unref(c);
  } else {
    // gdk_window_set_cursor takes its own reference, so the saved one is released; a null saved
    // cursor falls back to the window's default.
    gdk_window_set_cursor(win, page_cursor_);
    if (page_cursor_) g_object_unref(page_cursor_);
    page_cursor_ = nullptr;
  }
  shown_ = edge;
}

gboolean WindowEdges::on_motion(GtkWidget*, GdkEventMotion* ev, gpointer self) {
  auto* e = static_cast<WindowEdges*>(self);
  // A button held from inside (a selection, a drag) passes over the edges untouched.
  bool held = ev->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK);
  auto edge = held ? std::nullopt : e->edge_at(ev->x, ev->y);
  e->show(edge);
  // Returning TRUE on an edge keeps the motion from WebKit, so the page does not set its own
  // cursor over the resize one.
  return edge ? TRUE : FALSE;
}

gboolean WindowEdges::on_press(GtkWidget*, GdkEventButton* ev, gpointer self) {
  auto* e = static_cast<WindowEdges*>(self);
  // Double clicks and other buttons go on to the page.
  if (ev->type != GDK_BUTTON_PRESS || ev->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto edge = e->edge_at(ev->x, ev->y);
  if (!edge) return FALSE;
  // The saved cursor goes back before the window manager takes the pointer for the resize.
  e->show(std::nullopt);
  gtk_window_begin_resize_drag(e->window_, *edge, static_cast<int>(ev->button), static_cast<int>(ev->x_root),
                               static_cast<int>(ev->y_root), ev->time);
  // TRUE keeps the press from the page and from handlers connected later, such as the window move.
  return TRUE;
}

gboolean WindowEdges::on_leave(GtkWidget*, GdkEventCrossing*, gpointer self) {
  static_cast<WindowEdges*>(self)->show(std::nullopt);
  return FALSE;
}

}  // namespace penlume::shell
