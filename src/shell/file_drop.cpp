#include "shell/file_drop.h"

#include <thread>
#include <vector>

#include "shell/dropped_paths.h"
#include "shell/main_thread.h"

namespace penlume::shell {
namespace {

constexpr const char* kUriList = "text/uri-list";

bool offers(GdkDragContext* context, const char* type) {
  GdkAtom atom = gdk_atom_intern_static_string(type);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == atom) return true;
  }
  return false;
}

// A file manager offers a URI list and no HTML; a browser's link or a selection of formatted
// text offers HTML, and a drag that starts in the view has a source widget.
bool is_file_drag(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr && offers(context, kUriList) && !offers(context, "text/html");
}

std::vector<std::string> uris_of(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) out.emplace_back(*u);
  g_strfreev(uris);
  return out;
}

json drop_args(const std::vector<std::string>& paths, const json& at) {
  return json::array({json{{"paths", paths}, {"position", at}}});
}

}  // namespace

FileDrop::FileDrop(GtkWidget* view, Emit emit) : view_(view), emit_(std::move(emit)) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this);
}

json FileDrop::position(int x, int y) const {
  int scale = gtk_widget_get_scale_factor(view_);
  return json{{"x", x * scale}, {"y", y * scale}};
}

void FileDrop::reset() {
  current_ = nullptr;
  dropping_ = false;
  leave_pending_ = false;
}

gboolean FileDrop::on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto* d = static_cast<FileDrop*>(self);
  if (context != d->current_) {
    if (!is_file_drag(context)) return FALSE;
    d->reset();
    d->current_ = context;
    d->entered_at_ = d->position(x, y);
    // The paths arrive with the data; the enter event waits for them.
    gtk_drag_get_data(view, context, gdk_atom_intern_static_string(kUriList), time);
  }
  d->leave_pending_ = false;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK sends a leave just before every drop: the leave counts only when no drop follows it.
void FileDrop::on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer self) {
  auto* d = static_cast<FileDrop*>(self);
  if (context != d->current_) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  if (d->dropping_ || d->leave_pending_) return;
  d->leave_pending_ = true;
  g_idle_add(leave_later, d);
}

gboolean FileDrop::leave_later(gpointer self) {
  auto* d = static_cast<FileDrop*>(self);
  if (d->leave_pending_ && !d->dropping_) {
    d->reset();
    d->emit_("drag-leave", json::array());
  }
  return G_SOURCE_REMOVE;
}

gboolean FileDrop::on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto* d = static_cast<FileDrop*>(self);
  if (context != d->current_) return FALSE;
  d->leave_pending_ = false;
  d->dropping_ = true;
  d->dropped_at_ = d->position(x, y);
  gtk_drag_get_data(view, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void FileDrop::on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                       guint time, gpointer self) {
  auto* d = static_cast<FileDrop*>(self);
  if (context != d->current_) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  auto paths = local_file_paths(uris_of(data));
  if (!d->dropping_) {
    d->emit_("drag-enter", drop_args(paths, d->entered_at_));
    return;
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  json at = d->dropped_at_;
  d->reset();
  // Telling folders from files reads the disk, which the main thread never waits on.
  std::thread([emit = d->emit_, paths = std::move(paths), at] {
    auto files = without_folders(paths);
    post_main([emit, files = std::move(files), at] { emit("drag-drop", drop_args(files, at)); });
  }).detach();
}

}  // namespace penlume::shell
