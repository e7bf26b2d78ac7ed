// The peer of the editor's start and memory figures: a bare WebKitGTK window that shows itself
// once its page has loaded, with no page code and no commands. The page is a blank one, or the
// HTML file given, composited as the editor composites its own (without GL).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  GtkWidget* view = webkit_web_view_new();
  if (argc > 1) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer w) {
                     if (e == WEBKIT_LOAD_FINISHED) gtk_widget_show_all(GTK_WIDGET(w));
                   }),
                   window);
  gchar* html = nullptr;
  if (argc > 1 && g_file_get_contents(argv[1], &html, nullptr, nullptr)) {
    gchar* base = g_filename_to_uri(argv[1], nullptr, nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, base);
    g_free(base);
    g_free(html);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
  }
  gtk_main();
  return 0;
}
