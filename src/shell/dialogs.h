#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "main/json.h"

namespace penlume::shell {

using DialogDone = std::function<void(json answer)>;

// Open and save dialogs answer a path, a list of paths (open with `multiple`) or null
// when cancelled; the message box answers true.
void open_dialog(GtkWindow* parent, const json& options, DialogDone done);
void save_dialog(GtkWindow* parent, const json& options, DialogDone done);
void message_dialog(GtkWindow* parent, const json& args, DialogDone done);

// Under automation, PENLUME_TEST_DIALOG_ANSWERS names a file of JSON lines: each dialog takes
// the first line as its answer instead of showing, and appends its options to "<file>.asked".
void enable_scripted_dialogs();
// The next scripted answer for a dialog of `kind`; nothing when dialogs are not scripted.
std::optional<json> scripted_dialog_answer(const char* kind, const json& options);
// Appends what a dialog answered by script showed to "<file>.asked".
void note_scripted_dialog(const char* kind, const json& shown);

}  // namespace penlume::shell
