#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "main/json.h"

namespace penlume::shell {

// Files dragged onto the window from other programs: a text/uri-list destination ahead of
// WebKit's own, so the web view never loads a dropped file and the page hears "drag-enter",
// "drag-leave" and "drag-drop" with the local paths and the position in physical pixels.
// Text, HTML and the editor's own drags stay WebKit's.
class FileDrop {
 public:
  // `emit` sends an event to the page; it is called on the main thread.
  using Emit = std::function<void(const std::string& event, const json& args)>;
  FileDrop(GtkWidget* view, Emit emit);

 private:
  static gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                      gpointer self);
  static gboolean leave_later(gpointer self);
  json position(int x, int y) const;
  void reset();

  GtkWidget* view_;
  Emit emit_;
  GdkDragContext* current_ = nullptr;
  bool dropping_ = false;
  bool leave_pending_ = false;
  json entered_at_;
  json dropped_at_;
};

}  // namespace penlume::shell
