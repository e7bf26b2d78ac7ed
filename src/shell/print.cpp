#include "shell/print.h"

#include <gtk/gtkunixprint.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/dialogs.h"

namespace penlume::shell {
namespace {

constexpr const char* kFilePrinter = "Print to File";
constexpr const char* kSettingsKey = "penlume-pdf-settings";
constexpr const char* kFailureKey = "penlume-print-failure";
constexpr int kAnswerPollMs = 20;

struct PrintSource {
  PdfSettings read;
  json last = json::object();  // kept for a moment when the settings are being written
};

const char* paper_name(const std::string& size) {
  if (size == "A5") return GTK_PAPER_NAME_A5;
  if (size == "Letter") return GTK_PAPER_NAME_LETTER;
  if (size == "Legal") return GTK_PAPER_NAME_LEGAL;
  if (size == "A3") return GTK_PAPER_NAME_A3;
  return GTK_PAPER_NAME_A4;
}

double margin_mm(const std::string& margin) {
  if (margin == "none") return 0;
  if (margin == "narrow") return 10;
  return 18;
}

std::string text_of(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

GtkPageSetup* page_setup_for(const json& pdf) {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* paper = gtk_paper_size_new(paper_name(text_of(pdf, "pageSize")));
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  double mm = margin_mm(text_of(pdf, "margin"));
  gtk_page_setup_set_top_margin(setup, mm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, mm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, mm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, mm, GTK_UNIT_MM);
  return setup;
}

GtkPrintUnixDialog* shown_print_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkPrintUnixDialog* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_PRINT_UNIX_DIALOG(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

// The title and the button labels, as the user reads them.
json shown_words(GtkPrintUnixDialog* dialog) {
  json buttons = json::array();
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
    GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    const char* label = b ? gtk_button_get_label(GTK_BUTTON(b)) : nullptr;
    buttons.push_back(label ? label : "");
  }
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  return json{{"buttons", buttons}, {"title", title ? title : ""}};
}

// Answers the dialog once it shows, and for printing only once the file printer is chosen
// (the printer list fills in after the dialog appears).
void answer_dialog_when_shown(bool print) {
  g_timeout_add(kAnswerPollMs, +[](gpointer data) -> gboolean {
    bool print = GPOINTER_TO_INT(data) != 0;
    GtkPrintUnixDialog* dialog = shown_print_dialog();
    if (!dialog) return G_SOURCE_CONTINUE;
    if (print) {
      GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
      if (!printer || std::string(gtk_printer_get_name(printer)) != kFilePrinter) return G_SOURCE_CONTINUE;
    }
    note_scripted_dialog("print-shown", shown_words(dialog));
    gtk_dialog_response(GTK_DIALOG(dialog), print ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }, GINT_TO_POINTER(print ? 1 : 0));
}

json current_pdf(WebKitWebView* view) {
  auto* source = static_cast<PrintSource*>(g_object_get_data(G_OBJECT(view), kSettingsKey));
  if (!source) return json::object();
  if (auto pdf = source->read()) source->last = std::move(*pdf);
  return source->last;
}

void set_output_file(GtkPrintSettings* settings, const std::string& file) {
  if (!g_path_is_absolute(file.c_str())) return;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
}

// The file the pages went to; empty when they went to a printer.
std::string output_file(WebKitPrintOperation* operation) {
  GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation);
  if (!settings) return "";
  const char* printer = gtk_print_settings_get_printer(settings);
  const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  if (!printer || !uri || std::string(printer) != kFilePrinter) return "";
  gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
  // Shown to the page as text: a name that is not UTF-8 is answered in its displayable form.
  gchar* shown = file ? g_filename_display_name(file) : nullptr;
  std::string out = shown ? shown : "";
  g_free(shown);
  g_free(file);
  return out;
}

void prepare(WebKitPrintOperation* operation, const json& pdf, const std::string& suggested) {
  GtkPageSetup* setup = page_setup_for(pdf);
  webkit_print_operation_set_page_setup(operation, setup);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, kFilePrinter);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(setup));
  set_output_file(settings, suggested);
  json asked = {{"margin", text_of(pdf, "margin")}, {"pageSize", text_of(pdf, "pageSize")}, {"path", suggested}};
  // A path prints there, true prints to the suggested file, null cancels.
  if (auto answer = scripted_dialog_answer("print", asked)) {
    if (answer->is_string()) set_output_file(settings, answer->get<std::string>());
    answer_dialog_when_shown(answer->is_string() || answer->is_boolean());
  }
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_object_unref(setup);
}

// Under a C locale GTK would title the dialog with the program's name and label it in English;
// the page's notice names the button 「打印」.
void relabel(GtkPrintUnixDialog* dialog) {
  gtk_window_set_title(GTK_WINDOW(dialog), "导出 PDF");
  const std::pair<int, const char*> labels[] = {
      {GTK_RESPONSE_OK, "打印"}, {GTK_RESPONSE_CANCEL, "取消"}, {GTK_RESPONSE_APPLY, "预览"}};
  for (const auto& [response, label] : labels) {
    if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)) {
      gtk_button_set_label(GTK_BUTTON(b), label);
    }
  }
}

// WebKit builds the dialog inside the call that runs it: it is reached as it shows.
gulong relabel_print_dialogs() {
  return g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0,
      +[](GSignalInvocationHint*, guint, const GValue* params, gpointer) -> gboolean {
        GObject* shown = static_cast<GObject*>(g_value_get_object(&params[0]));
        if (GTK_IS_PRINT_UNIX_DIALOG(shown)) relabel(GTK_PRINT_UNIX_DIALOG(shown));
        return TRUE;
      }, nullptr, nullptr);
}

struct Job {
  WebKitPrintOperation* operation;
  GtkWindow* parent;
  PrintDone done;
};

void finish(Job* job, std::optional<std::string> file, std::string error) {
  job->done(std::move(file), std::move(error));
  g_object_unref(job->operation);
  delete job;
}

}  // namespace

void set_pdf_settings(WebKitWebView* view, PdfSettings pdf_settings) {
  auto* source = new PrintSource{std::move(pdf_settings)};
  // Read once at the start, when nothing writes the settings: a first print during a write
  // then still has the user's paper, not the defaults.
  if (auto pdf = source->read()) source->last = std::move(*pdf);
  g_object_set_data_full(G_OBJECT(view), kSettingsKey, source, +[](gpointer data) { delete static_cast<PrintSource*>(data); });
}

void print_view(WebKitWebView* view, GtkWindow* parent, const std::string& suggested, PrintDone done) {
  auto* job = new Job{webkit_print_operation_new(view), parent, std::move(done)};
  prepare(job->operation, current_pdf(view), suggested);
  // The dialog runs a loop of its own: it starts after the call that asked for it has returned.
  g_idle_add(+[](gpointer data) -> gboolean {
    auto* job = static_cast<Job*>(data);
    gulong hook = relabel_print_dialogs();
    WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(job->operation, job->parent);
    g_signal_remove_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), hook);
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
      finish(job, std::nullopt, "");
      return G_SOURCE_REMOVE;
    }
    g_signal_connect(job->operation, "failed", G_CALLBACK(+[](WebKitPrintOperation* op, GError* error, gpointer) {
                       g_object_set_data_full(G_OBJECT(op), kFailureKey, g_strdup(error && error->message ? error->message : "打印失败"), g_free);
                     }), job);
    g_signal_connect(job->operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer d) {
                       auto* failure = static_cast<const char*>(g_object_get_data(G_OBJECT(op), kFailureKey));
                       if (failure) finish(static_cast<Job*>(d), std::nullopt, failure);
                       else finish(static_cast<Job*>(d), output_file(op), "");
                     }), job);
    return G_SOURCE_REMOVE;
  }, job);
}

}  // namespace penlume::shell
