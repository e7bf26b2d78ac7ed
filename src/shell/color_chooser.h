#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace penlume::shell {

// The page's colour input opens GTK's chooser in its editor view, at the input's colour:
// the default handler opens on the palette, where Return picks a palette colour instead.
void attach_color_chooser(WebKitWebView* view, GtkWindow* parent);

}  // namespace penlume::shell
