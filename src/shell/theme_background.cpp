/*
 * Chooses a background colour for a theme id and paints it on the web view and the window. Each
 * window keeps one CSS provider in its object data, so a repaint replaces the rule instead of
 * adding another.
 */
#include "shell/theme_background.h"

#include <map>

namespace penlume::shell {

std::string theme_background(const std::string& theme, bool prefers_dark) {
  static const std::map<std::string, std::string> kBackgrounds = {
      {"github", "#ffffff"}, {"penlume", "#faf9f5"}, {"newsprint", "#f3f2ee"}, {"pixyll", "#ffffff"},
      {"night", "#202226"},  {"dracula", "#1e1f29"},
  };
  // "auto" with a dark preference gives "night", whose colour is "#202226".
  const std::string id = theme == "auto" ? (prefers_dark ? "night" : "github") : theme;
  auto it = kBackgrounds.find(id);
  // An unknown id, say "solarized", gets github's "#ffffff".
  return it != kBackgrounds.end() ? it->second : kBackgrounds.at("github");
}

void paint_theme_background(GtkWindow* window, WebKitWebView* view, const std::string& theme) {
  gboolean prefers_dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
  const std::string colour = theme_background(theme, prefers_dark != FALSE);
  GdkRGBA rgba;
  if (!gdk_rgba_parse(&rgba, colour.c_str())) return;
  webkit_web_view_set_background_color(view, &rgba);
  // One rule per window, painted again when the desktop's scheme is known.
  static const char* kKey = "penlume-theme-background";
  auto* css = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), kKey));
  // The first call on a window makes the provider and ties its lifetime to the window through the
  // data's destroy function; later calls reuse it.
  if (!css) {
    css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(window), kKey, css, g_object_unref);
  }
  const std::string rule = "window { background-color: " + colour + "; }";
  // Loading replaces the provider's previous rule.
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
}

}  // namespace penlume::shell
