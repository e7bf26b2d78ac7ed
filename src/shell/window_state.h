#pragma once
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "main/json.h"
#include "shell/window_geometry.h"

namespace penlume::shell {

// ".window-state.json" in $XDG_CONFIG_HOME/com.havrin.penlume/ (else ~/.config/...).
std::filesystem::path window_state_file();
// The saved geometries by window label; an empty object when the file is missing, not a
// regular file, not JSON, nested too deep or not an object.
json read_window_states(const std::filesystem::path& file);

// Follows one window's geometry while it lives and keeps it in the window-state file under
// the window's label. Main thread only.
class WindowStateTracker {
 public:
  WindowStateTracker(GtkWindow* window, std::string label);
  WindowStateTracker(const WindowStateTracker&) = delete;
  WindowStateTracker& operator=(const WindowStateTracker&) = delete;
  ~WindowStateTracker();

  // Applies the saved geometry before the window is first shown; false when there was none
  // that could be used.
  bool restore(unsigned flags);
  // Writes the remembered geometry; false when the file could not be written.
  bool save(unsigned flags);
  // Takes the window's current geometry, as on a close request.
  void take_current();

 private:
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_settled(gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* ev, gpointer self);
  GtkWindow* window_;
  std::string label_;
  WindowGeometry current_;
  guint settle_source_ = 0;
};

}  // namespace penlume::shell
