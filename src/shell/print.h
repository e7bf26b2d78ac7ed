#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "main/json.h"

namespace penlume::shell {

// The stored `pdf` settings (pageSize, margin), or nothing when they cannot be read at once.
using PdfSettings = std::function<std::optional<json>()>;
// Called once: with the written file ("" when the pages went to a printer), with nothing when
// cancelled, or with nothing and the failure's text.
using PrintDone = std::function<void(std::optional<std::string> file, std::string error)>;

// Where the view's print setup comes from; given once, when the view is built.
void set_pdf_settings(WebKitWebView* view, PdfSettings pdf_settings);

// Prints the view's main frame (WebKitGTK prints no other) through the system print dialog,
// which starts on GTK's print-to-file printer with PDF output, the paper of `pdf.pageSize` and
// the margin of `pdf.margin` on four sides, and the file `suggested` (an absolute path) as its
// output. Under scripted dialogs an answer of kind "print" (a path, true for the suggested file,
// or null) sets the output file and answers the dialog itself.
void print_view(WebKitWebView* view, GtkWindow* parent, const std::string& suggested, PrintDone done);

}  // namespace penlume::shell
