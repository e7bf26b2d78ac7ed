#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "main/json.h"
#include "shell/app_config.h"
#include "shell/file_drop.h"
#include "shell/window_edges.h"
#include "shell/window_move.h"

namespace penlume::shell {

// The one window "main" and its web view.
class MainWindow {
 public:
  // `page_library` is the shell's page library as the main frame receives it.
  MainWindow(WebKitWebContext* context, bool automation, const AppContext& app, const std::string& page_library);

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  void load_page();
  // De-minimise, show and focus.
  void present();
  void start_dragging();
  void toggle_maximize();
  bool is_maximized() const;
  bool is_fullscreen() const { return fullscreen_; }
  void set_fullscreen(bool on);
  // Sends an event to the page's listeners; runs on the main thread. Events raised while the
  // page is still loading wait until its scripts have run and registered their listeners.
  void deliver_event(const std::string& event, const json& args);

 private:
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void run_event(const std::string& event, const json& args);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool page_loaded_ = false;
  std::vector<std::pair<std::string, json>> held_events_;
  bool fullscreen_ = false;
  bool maximized_ = false;
  std::unique_ptr<WindowEdges> edges_;
  std::unique_ptr<WindowMove> move_;
  std::unique_ptr<FileDrop> drop_;
};

}  // namespace penlume::shell
