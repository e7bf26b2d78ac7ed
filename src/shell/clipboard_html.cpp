#include "shell/clipboard_html.h"

#include <gtk/gtk.h>

namespace penlume::shell {
namespace {

const GtkTargetEntry kTargets[] = {
    {const_cast<gchar*>("text/html"), 0, 0},
    {const_cast<gchar*>("UTF8_STRING"), 0, 0},
    {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
    {const_cast<gchar*>("STRING"), 0, 0},
};

void give(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* html = static_cast<const std::string*>(data);
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(html->data()), static_cast<gint>(html->size()));
}

void release(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

}  // namespace

void write_clipboard_html(const std::string& html) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  auto* owned = new std::string(html);
  if (!gtk_clipboard_set_with_data(clipboard, kTargets, G_N_ELEMENTS(kTargets), give, release, owned)) {
    delete owned;
    return;
  }
  // Others may read it after this process has gone.
  gtk_clipboard_set_can_store(clipboard, kTargets, G_N_ELEMENTS(kTargets));
}

}  // namespace penlume::shell
