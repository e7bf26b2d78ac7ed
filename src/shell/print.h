#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

#include "main/json.h"

namespace penlume::shell {

// The stored `pdf` settings (pageSize, margin), or nothing when they cannot be read at once.
using PdfSettings = std::function<std::optional<json>()>;
// Called once: true when the pages went to the printer, false when cancelled or failed.
using PrintDone = std::function<void(bool printed)>;

// Where the view's print setup comes from; given once, when the view is built.
void set_pdf_settings(WebKitWebView* view, PdfSettings pdf_settings);

// Prints the view's main frame (WebKitGTK prints no other) through the system print dialog,
// which starts on GTK's print-to-file printer with PDF output, the paper of `pdf.pageSize` and
// the margin of `pdf.margin` on four sides. Under scripted dialogs an answer of kind "print"
// (a path, or null) sets the output file and answers the dialog itself.
void print_view(WebKitWebView* view, GtkWindow* parent, PrintDone done);

}  // namespace penlume::shell
