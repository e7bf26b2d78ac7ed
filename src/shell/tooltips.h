#pragma once
#include <gtk/gtk.h>

namespace penlume::shell {

// A press or a key puts the web view's tooltip away until the pointer reaches something else:
// what the press opens (a dialog, a menu) lies under a pointer that has not moved, and the
// tooltip of the control it left would otherwise come back over it.
void hide_tooltips_on_input(GtkWidget* view);

}  // namespace penlume::shell
