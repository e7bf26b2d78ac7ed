#pragma once
#include <gtk/gtk.h>

#include <optional>

namespace penlume::shell {

// The undecorated window has no frame to resize by: the outer 6 px of the view, along each
// side and at the corners, show resize cursors and hand a press to the window manager's resize.
// A maximised or full-screen window has no edges.
class WindowEdges {
 public:
  WindowEdges(GtkWindow* window, GtkWidget* view);
  ~WindowEdges();

 private:
  static gboolean on_motion(GtkWidget*, GdkEventMotion* ev, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* ev, gpointer self);
  static gboolean on_leave(GtkWidget*, GdkEventCrossing*, gpointer self);
  std::optional<GdkWindowEdge> edge_at(double x, double y) const;
  void show(std::optional<GdkWindowEdge> edge);

  GtkWindow* window_;
  GtkWidget* view_;
  std::optional<GdkWindowEdge> shown_;
  // The view's own cursor while an edge cursor stands in for it.
  GdkCursor* page_cursor_ = nullptr;
};

}  // namespace penlume::shell
