/*
 * Puts HTML and a plain-text flavour on the CLIPBOARD selection, served on demand. GTK calls give
 * each time a program asks for a listed target, and calls release when the clipboard passes to
 * another owner, which frees the held strings. When no plain text is given, the HTML also serves
 * the plain targets.
 */
#include "shell/clipboard_html.h"

#include <gtk/gtk.h>

namespace penlume::shell {
namespace {

enum Flavour : guint { kRich = 0, kPlain = 1 };

const GtkTargetEntry kTargets[] = {
    {const_cast<gchar*>("text/html"), 0, kRich},
    {const_cast<gchar*>("UTF8_STRING"), 0, kPlain},
    {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kPlain},
    {const_cast<gchar*>("STRING"), 0, kPlain},
};

struct Flavours {
  std::string html;
  std::string plain;
};

void give(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* held = static_cast<const Flavours*>(data);
  // `info` is the flavour from kTargets: text/html gets the HTML, and the three plain targets get
  // the plain text.
  const std::string& bytes = info == kRich ? held->html : held->plain;
  // Format 8 marks the data as plain bytes, answered under the target that was asked for.
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void release(GtkClipboard*, gpointer data) { delete static_cast<Flavours*>(data); }

}  // namespace

void write_clipboard_html(const std::string& html, const std::optional<std::string>& plain) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  auto* owned = new Flavours{html, plain ? *plain : html};
  if (!gtk_clipboard_set_with_data(clipboard, kTargets, G_N_ELEMENTS(kTargets), give, release, owned)) {
    // When the clipboard cannot be claimed, the strings are freed here and nothing is stored.
    delete owned;
    return;
  }
  // Others may read it after this process has gone.
  gtk_clipboard_set_can_store(clipboard, kTargets, G_N_ELEMENTS(kTargets));
}

}  // namespace penlume::shell
