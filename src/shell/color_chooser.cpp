/*
 * Puts the page's colour input into a modal GTK colour chooser dialog, one per request, that opens
 * at the request's current colour and with its editor shown. on_run_color_chooser builds the
 * dialog and a heap Choice that pairs it with a reference to the request. on_response writes the
 * picked colour on OK and then finishes the request. The request's "finished" signal, whether it
 * comes from that answer or from the page, runs on_finished, which disconnects both handlers,
 * destroys the dialog, drops the reference and frees the Choice.
 */
#include "shell/color_chooser.h"

namespace penlume::shell {
namespace {

// Shared by the request's and the dialog's handlers; on_finished alone frees it.
struct Choice {
  WebKitColorChooserRequest* request;
  GtkWidget* dialog;
};

// Ends both ways: after the dialog's answer, and when the page drops the request itself.
void on_finished(WebKitColorChooserRequest* request, gpointer data) {
  auto* c = static_cast<Choice*>(data);
  // Both handlers are disconnected before anything is freed, so neither can reach the Choice after
  // it is deleted.
  g_signal_handlers_disconnect_by_data(request, c);
  g_signal_handlers_disconnect_by_data(c->dialog, c);
  gtk_widget_destroy(c->dialog);
  g_object_unref(c->request);
  delete c;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* c = static_cast<Choice*>(data);
  if (response == GTK_RESPONSE_OK) {
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    webkit_color_chooser_request_set_rgba(c->request, &rgba);
  }
  // Any other response, closing included, finishes without a colour. Finishing emits "finished",
  // so on_finished tears the dialog down.
  webkit_color_chooser_request_finish(c->request);
}

gboolean on_run_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer parent) {
  GdkRGBA rgba;
  webkit_color_chooser_request_get_rgba(request, &rgba);
  GtkWidget* dialog = gtk_color_chooser_dialog_new(nullptr, GTK_WINDOW(parent));
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
  g_object_set(dialog, "show-editor", TRUE, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The extra reference keeps the request alive until on_finished drops it.
  auto* c = new Choice{WEBKIT_COLOR_CHOOSER_REQUEST(g_object_ref(request)), dialog};
  g_signal_connect(request, "finished", G_CALLBACK(on_finished), c);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), c);
  gtk_widget_show(dialog);
  // TRUE marks the request as handled, so WebKit opens no chooser of its own.
  return TRUE;
}

}  // namespace

void attach_color_chooser(WebKitWebView* view, GtkWindow* parent) {
  g_signal_connect(view, "run-color-chooser", G_CALLBACK(on_run_color_chooser), parent);
}

}  // namespace penlume::shell
