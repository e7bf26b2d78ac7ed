#include "shell/tooltips.h"

#include <cstring>

namespace penlume::shell {
namespace {

// GTK leaves a shown tooltip up through a press; its window is the one way to reach it.
void hide_shown_tooltip() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (std::strcmp(G_OBJECT_TYPE_NAME(w->data), "GtkTooltipWindow") == 0) gtk_widget_hide(GTK_WIDGET(w->data));
  }
  g_list_free(windows);
}

// The view turns its tooltip on again when the text under the pointer changes.
gboolean put_tooltip_away(GtkWidget* view, GdkEvent*, gpointer) {
  gtk_widget_set_has_tooltip(view, FALSE);
  hide_shown_tooltip();
  return FALSE;
}

}  // namespace

void hide_tooltips_on_input(GtkWidget* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(put_tooltip_away), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(put_tooltip_away), nullptr);
}

}  // namespace penlume::shell
