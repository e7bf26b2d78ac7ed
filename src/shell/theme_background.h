#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace penlume::shell {

// The page's background colour ("#rrggbb") under a theme id as the settings hold it; "auto"
// follows the desktop's dark preference, an unknown id shows the default theme.
std::string theme_background(const std::string& theme, bool prefers_dark);

// Paints the window and its web view in the theme's background, so that nothing lighter shows
// before the page's first frame. Reads GTK's dark preference: call once the colour scheme is known.
void paint_theme_background(GtkWindow* window, WebKitWebView* view, const std::string& theme);

}  // namespace penlume::shell
