#pragma once
#include <gtk/gtk.h>

namespace penlume::shell {

// Moves the frameless window from its drag regions. The page asks on a press; the window
// manager takes the pointer once the move begins, so the move waits until the press, still
// held, has travelled past GTK's drag threshold: a click never moves the window, and the
// second press of a double click still reaches the page.
class WindowMove {
 public:
  WindowMove(GtkWindow* window, GtkWidget* view);
  // The page's request for the press that is going on; nothing when it has been released.
  void request();

 private:
  static gboolean on_press(GtkWidget*, GdkEventButton* ev, gpointer self);
  static gboolean on_release(GtkWidget*, GdkEventButton* ev, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* ev, gpointer self);
  void begin_when_far(guint32 time);

  GtkWindow* window_;
  GtkWidget* view_;
  bool held_ = false;
  bool armed_ = false;
  guint button_ = 0;
  double press_x_ = 0, press_y_ = 0;
  double pointer_x_ = 0, pointer_y_ = 0;
};

}  // namespace penlume::shell
