/*
 * Routes the page's shell commands, by name, to handlers that act on the main window. Most names
 * are found in a static map built on first use. `query` wraps a function that reads window state
 * and answers its JSON value. `action` wraps a function that uses the arguments and answers null.
 * Path commands are tried first because they depend only on their arguments. The dialog,
 * clipboard-read and print handlers keep the Responder and answer later from a callback. Any name
 * that matches nothing is rejected with an error naming it.
 */
#include "shell/builtins.h"

#include <filesystem>
#include <functional>
#include <map>

#include "shell/app_config.h"
#include "shell/clipboard_html.h"
#include "shell/dialogs.h"
#include "shell/print.h"

namespace penlume::shell {
namespace {
namespace fs = std::filesystem;

using Handler = std::function<void(MainWindow&, const json&, std::shared_ptr<Responder>)>;

// Every success reply passes through here as a JSON value.
void answer(const std::shared_ptr<Responder>& r, const json& v) { r->reply(Reply::of(v)); }

template <class F>
Handler query(F f) {
  // The arguments are ignored; only the window state shapes the answer.
  return [f](MainWindow& w, const json&, std::shared_ptr<Responder> r) { answer(r, f(w)); };
}

template <class F>
Handler action(F f) {
  // The reply is sent after `f` has run, so the page sees null once the action is done.
  return [f](MainWindow& w, const json& a, std::shared_ptr<Responder> r) {
    f(w, a);
    answer(r, nullptr);
  };
}

// A missing key and a non-string value both give "", so callers cannot tell either apart from an
// empty string.
std::string text_arg(const json& a, const char* key) {
  auto it = a.find(key);
  return it != a.end() && it->is_string() ? it->get<std::string>() : "";
}

json size_of(int w, int h) { return json{{"width", w}, {"height", h}}; }

// Uses the web view's allocation rather than the window, converted to device pixels. Example:
// 600x400 logical at scale 2 gives 1200x800.
json inner_size(MainWindow& w) {
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w.view()), &a);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
  return size_of(a.width * scale, a.height * scale);
}

// Unlike inner_size, this uses the whole window's size, with the same scaling.
json outer_size(MainWindow& w) {
  int width, height;
  gtk_window_get_size(w.window(), &width, &height);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
  return size_of(width * scale, height * scale);
}

// Serves both inner_position and outer_position, so the two always agree.
json position(MainWindow& w) {
  int x, y;
  gtk_window_get_position(w.window(), &x, &y);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
  return json{{"x", x * scale}, {"y", y * scale}};
}

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

std::string path_arg(const json& a) { return text_arg(a, "path"); }

// Built once on the first lookup and kept for the life of the program.
const std::map<std::string, Handler>& handlers() {
  static const std::map<std::string, Handler> table = {
      {"plugin:app|name", query([](MainWindow&) { return json(AppConfig::product_name); })},
      {"plugin:app|version", query([](MainWindow&) { return json(AppConfig::version); })},
      {"plugin:app|identifier", query([](MainWindow&) { return json(AppConfig::identifier); })},
      {"plugin:app|shell_version", query([](MainWindow&) { return json(AppConfig::version); })},
      {"plugin:app|supports_multiple_windows", query([](MainWindow&) { return json(false); })},

      {"plugin:event|listen", query([](MainWindow&) { return json(nullptr); })},
      {"plugin:event|unlisten", query([](MainWindow&) { return json(nullptr); })},
      {"plugin:event|emit", action([](MainWindow& w, const json& a) {
         // The payload is forwarded only when it is an array; a missing or non-array payload
         // becomes an empty array.
         w.deliver_event(text_arg(a, "event"), a.contains("payload") && a["payload"].is_array() ? a["payload"]
                                                                                               : json::array());
       })},
      {"plugin:event|emit_to", action([](MainWindow& w, const json& a) {
         // An empty target or "main" delivers to this window. Any other target is dropped, but the
         // call is still answered null.
         if (text_arg(a, "target") == AppConfig::window_label || text_arg(a, "target").empty()) {
           w.deliver_event(text_arg(a, "event"),
                           a.contains("payload") && a["payload"].is_array() ? a["payload"] : json::array());
         }
       })},

      {"plugin:dialog|open", [](MainWindow& w, const json& a, std::shared_ptr<Responder> r) {
         // Missing options become an empty object, so the dialog code always receives an object.
         open_dialog(w.window(), a.value("options", json::object()), [r](json v) { answer(r, v); });
       }},
      {"plugin:dialog|save", [](MainWindow& w, const json& a, std::shared_ptr<Responder> r) {
         save_dialog(w.window(), a.value("options", json::object()), [r](json v) { answer(r, v); });
       }},
      {"plugin:dialog|message", [](MainWindow& w, const json& a, std::shared_ptr<Responder> r) {
         // Unlike open and save, the message dialog receives all the arguments.
         message_dialog(w.window(), a, [r](json v) { answer(r, v); });
       }},

      {"plugin:clipboard-manager|read_text", [](MainWindow&, const json&, std::shared_ptr<Responder> r) {
         // The C callback cannot capture, so a heap copy of the shared_ptr keeps the Responder
         // alive until the clipboard answers. The callback then deletes it.
         auto* heap = new std::shared_ptr<Responder>(r);
         gtk_clipboard_request_text(clipboard(), [](GtkClipboard*, const gchar* text, gpointer data) {
           auto* resp = static_cast<std::shared_ptr<Responder>*>(data);
           // An empty clipboard gives a null text, answered as an empty string.
           answer(*resp, json(text ? text : ""));
           delete resp;
         }, heap);
       }},
      {"plugin:clipboard-manager|write_text", action([](MainWindow&, const json& a) {
         std::string t = text_arg(a, "text");
         gtk_clipboard_set_text(clipboard(), t.c_str(), static_cast<gint>(t.size()));
       })},
      {"plugin:clipboard-manager|write_html", action([](MainWindow&, const json& a) {
         auto text = a.find("text");
         // Plain text is passed only when "text" is a string. Otherwise write_clipboard_html
         // serves the HTML for the plain targets too.
         write_clipboard_html(text_arg(a, "html"),
                              text != a.end() && text->is_string() ? std::optional(text->get<std::string>()) : std::nullopt);
       })},

      {"plugin:webview|print", [](MainWindow& w, const json& a, std::shared_ptr<Responder> r) {
         // A non-empty error rejects the call. Otherwise the answer is the written file path, or
         // null when there is none.
         print_view(w.view(), w.window(), text_arg(a, "path"), [r](std::optional<std::string> file, std::string error) {
           if (!error.empty()) r->reject(std::move(error));
           else answer(r, file ? json(*file) : json(nullptr));
         });
       }},
      {"plugin:window|set_title", action([](MainWindow& w, const json& a) {
         gtk_window_set_title(w.window(), text_arg(a, "value").c_str());
       })},
      {"plugin:window|title", query([](MainWindow& w) {
         const char* t = gtk_window_get_title(w.window());
         return json(t ? t : "");
       })},
      {"plugin:window|set_fullscreen", action([](MainWindow& w, const json& a) {
         // A missing "value" counts as false, which leaves fullscreen.
         w.set_fullscreen(a.value("value", false));
       })},
      {"plugin:window|is_fullscreen", query([](MainWindow& w) { return json(w.is_fullscreen()); })},
      {"plugin:window|is_maximized", query([](MainWindow& w) { return json(w.is_maximized()); })},
      {"plugin:window|minimize", action([](MainWindow& w, const json&) { gtk_window_iconify(w.window()); })},
      {"plugin:window|toggle_maximize", action([](MainWindow& w, const json&) { w.toggle_maximize(); })},
      {"plugin:window|internal_toggle_maximize", action([](MainWindow& w, const json&) { w.toggle_maximize(); })},
      {"plugin:window|start_dragging", action([](MainWindow& w, const json&) { w.start_dragging(); })},
      {"plugin:window|close", action([](MainWindow& w, const json&) { gtk_window_close(w.window()); })},
      {"plugin:window|is_focused", query([](MainWindow& w) { return json(gtk_window_is_active(w.window()) == TRUE); })},
      {"plugin:window|is_visible", query([](MainWindow& w) { return json(gtk_widget_get_visible(GTK_WIDGET(w.window())) == TRUE); })},
      {"plugin:window|is_minimized", query([](MainWindow& w) {
         // Before the window is realized there is no GdkWindow, and the answer is false.
         GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.window()));
         return json(g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED));
       })},
      {"plugin:window|is_decorated", query([](MainWindow& w) { return json(gtk_window_get_decorated(w.window()) == TRUE); })},
      {"plugin:window|is_resizable", query([](MainWindow& w) { return json(gtk_window_get_resizable(w.window()) == TRUE); })},
      {"plugin:window|is_maximizable", query([](MainWindow&) { return json(true); })},
      {"plugin:window|is_minimizable", query([](MainWindow&) { return json(true); })},
      {"plugin:window|is_closable", query([](MainWindow& w) { return json(gtk_window_get_deletable(w.window()) == TRUE); })},
      {"plugin:window|is_enabled", query([](MainWindow& w) { return json(gtk_widget_get_sensitive(GTK_WIDGET(w.window())) == TRUE); })},
      {"plugin:window|is_always_on_top", query([](MainWindow&) { return json(false); })},
      {"plugin:window|inner_size", query(inner_size)},
      {"plugin:window|outer_size", query(outer_size)},
      {"plugin:window|inner_position", query(position)},
      {"plugin:window|outer_position", query(position)},
      {"plugin:window|scale_factor", query([](MainWindow& w) { return json(gtk_widget_get_scale_factor(GTK_WIDGET(w.window()))); })},
      {"plugin:window|get_all_windows", query([](MainWindow&) { return json::array({AppConfig::window_label}); })},
  };
  return table;
}

// Path helpers need their arguments, so they are answered apart from the window queries.
bool run_path_builtin(const std::string& name, const json& a, const std::shared_ptr<Responder>& r) {
  // A missing "path" gives an empty path, so basename and dirname answer "".
  fs::path p(path_arg(a));
  // Example: "/a/b.md" gives basename "b.md" and dirname "/a".
  if (name == "plugin:path|basename") answer(r, p.filename().string());
  else if (name == "plugin:path|dirname") answer(r, p.parent_path().string());
  else if (name == "plugin:path|extname") {
    std::string ext = p.extension().string();
    // The extension includes its dot, so ".md" is answered as "md". No extension stays "".
    answer(r, ext.empty() ? ext : ext.substr(1));
  } else if (name == "plugin:path|is_absolute") answer(r, p.is_absolute());
  else if (name == "plugin:path|normalize") answer(r, p.lexically_normal().string());
  else if (name == "plugin:path|join") {
    fs::path out;
    if (a.contains("paths") && a["paths"].is_array()) {
      for (const auto& part : a["paths"]) {
        // Non-string parts are skipped. An absolute part replaces everything joined before it:
        // ["a", "/b"] gives "/b".
        if (part.is_string()) out /= part.get<std::string>();
      }
    }
    answer(r, out.string());
  } else {
    // Other path names, such as resolve, fall through to the map lookup in run_builtin.
    return false;
  }
  return true;
}

}  // namespace

void run_builtin(MainWindow& window, const std::string& name, const json& args, std::shared_ptr<Responder> r) {
  // rfind from position 0 is a prefix test.
  if (name.rfind("plugin:path|", 0) == 0 && run_path_builtin(name, args, r)) return;
  auto it = handlers().find(name);
  if (it == handlers().end()) {
    // Granted names without a handler, and unknown names, end up here.
    r->reject(name + " is not available on Linux");
    return;
  }
  it->second(window, args, r);
}

}  // namespace penlume::shell
