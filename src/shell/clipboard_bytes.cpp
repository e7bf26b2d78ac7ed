/*
 * Reads clipboard bytes for one type in two async steps: first the owner's target list, then the
 * contents, only if that target is listed. A heap Request carries the atom and the callback
 * through both GTK callbacks. Each callback takes the Request into a unique_ptr and passes it on
 * with release(), so every path frees it once.
 */
#include "shell/clipboard_bytes.h"

#include <gtk/gtk.h>

#include <memory>

namespace penlume::shell {
namespace {

using Done = std::function<void(std::optional<std::string>)>;

struct Request {
  GdkAtom type;
  Done done;
};

void take_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<Request> held(static_cast<Request*>(data));
  // A null selection counts as length -1.
  const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
  const guchar* bytes = selection ? gtk_selection_data_get_data(selection) : nullptr;
  // An empty answer and a failed one both give nullopt.
  if (length <= 0 || !bytes) held->done(std::nullopt);
  else held->done(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
}

// Some owners answer any target with what they hold: only a target the owner lists is asked for.
void take_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  std::unique_ptr<Request> held(static_cast<Request*>(data));
  const GdkAtom type = held->type;
  for (gint i = 0; i < count; ++i) {
    if (atoms[i] == type) {
      gtk_clipboard_request_contents(clipboard, type, take_contents, held.release());
      return;
    }
  }
  held->done(std::nullopt);
}

}  // namespace

void read_clipboard_bytes(const std::string& type, Done done) {
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), take_targets,
                                new Request{gdk_atom_intern(type.c_str(), FALSE), std::move(done)});
}

}  // namespace penlume::shell
