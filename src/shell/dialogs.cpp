#include "shell/dialogs.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "fileio/file_bytes.h"
#include "main/json_parse.h"

namespace penlume::shell {
namespace {

// Set only by enable_scripted_dialogs; while it is empty, every dialog is shown.
std::optional<std::string> scripted_file;

// Takes the next scripted answer; nothing when dialogs are not scripted.
std::optional<json> scripted_answer(const char* kind, const json& options) {
  if (!scripted_file) return std::nullopt;
  {
    // Logged before the answer file is read, so every request is recorded even when the file is
    // missing.
    std::ofstream asked(*scripted_file + ".asked", std::ios::app);
    asked << json{{"kind", kind}, {"options", options}}.dump() << "\n";
  }
  std::string lines;
  try {
    lines = read_regular_file(*scripted_file);
  } catch (const std::system_error&) {
    // An unreadable answer file still counts as scripted: the dialog answers null, as if
    // cancelled, and nothing is shown.
    return json(nullptr);
  }
  auto end = lines.find('\n');
  std::string first = lines.substr(0, end);
  // Rewrites the file without its first line. For example, "\"/a.md\"\nnull\n" leaves "null\n",
  // and a file with no newline is left empty.
  std::ofstream(*scripted_file, std::ios::trunc) << (end == std::string::npos ? "" : lines.substr(end + 1));
  JsonParse answer = parse_json(first);
  // A line that does not parse answers null.
  return answer.value ? *answer.value : json(nullptr);
}

// Empty when the key is absent or its value is not a string.
std::string text_member(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

void add_filters(GtkFileChooser* chooser, const json& options) {
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_member(f, "name").c_str());
    auto ext = f.find("extensions");
    if (ext != f.end() && ext->is_array()) {
      for (const auto& e : *ext) {
        if (!e.is_string()) continue;
        // For example, "md" adds "*.md" and then "*.MD". "*" stays as it is, and its upper-case
        // copy equals it, so it is added once.
        std::string pattern = e.get<std::string>() == "*" ? "*" : "*." + e.get<std::string>();
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        // GTK patterns are case-sensitive; match the upper-case spelling too.
        std::string upper = pattern;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper != pattern) gtk_file_filter_add_pattern(filter, upper.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// What the chooser's response handler needs; it is deleted there.
struct Pending {
  DialogDone done;
  bool multiple;
};

// Under a C locale GTK would title the dialog with the program's name and label it in English.
struct ChooserWords {
  const char* title;
  const char* accept;
};

// The accept label and the default title for each action; every action other than save and folder
// selection gets the open words.
ChooserWords chooser_words(GtkFileChooserAction action) {
  switch (action) {
    case GTK_FILE_CHOOSER_ACTION_SAVE: return {"保存", "保存"};
    case GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER: return {"选择文件夹", "选择"};
    default: return {"打开文件", "打开"};
  }
}

void run_chooser(GtkWindow* parent, GtkFileChooserAction action, const json& options, bool multiple, DialogDone done) {
  std::string title = text_member(options, "title");
  ChooserWords words = chooser_words(action);
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      title.empty() ? words.title : title.c_str(), parent, action, words.accept, "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  std::string def = text_member(options, "defaultPath");
  if (!def.empty()) {
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      // For a save, defaultPath splits at its last slash: "/tmp/notes.md" opens in "/tmp" named
      // "notes.md", while "notes.md" sets only the name. For open, the whole path is taken as the
      // folder.
      std::string dir = def.find('/') != std::string::npos ? def.substr(0, def.find_last_of('/')) : "";
      std::string name = def.substr(def.find_last_of('/') + 1);
      if (!dir.empty()) gtk_file_chooser_set_current_folder(chooser, dir.c_str());
      gtk_file_chooser_set_current_name(chooser, name.c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, def.c_str());
    }
  }
  auto* pending = new Pending{std::move(done), multiple};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // A new list of newly allocated names: each one is copied into the JSON
                       // list and then freed.
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       json list = json::array();
                       for (GSList* f = files; f; f = f->next) {
                         list.push_back(static_cast<char*>(f->data));
                         g_free(f->data);
                       }
                       g_slist_free(files);
                       // With multiple, the answer is the whole array; otherwise it is the first
                       // path, or null if there is none.
                       if (p->multiple) answer = list;
                       else if (!list.empty()) answer = list[0];
                     }
                     p->done(answer);
                     delete p;
                     // Drops the reference from gtk_file_chooser_native_new after done has run.
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// True only for a JSON boolean true: the string "true" reads as false.
bool flag(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

void enable_scripted_dialogs() {
  const char* f = std::getenv("PENLUME_TEST_DIALOG_ANSWERS");
  // A set but empty variable leaves scripting off.
  if (f && *f) scripted_file = f;
}

std::optional<json> scripted_dialog_answer(const char* kind, const json& options) {
  return scripted_answer(kind, options);
}

void note_scripted_dialog(const char* kind, const json& shown) {
  if (!scripted_file) return;
  std::ofstream(*scripted_file + ".asked", std::ios::app) << json{{"kind", kind}, {"options", shown}}.dump() << "\n";
}

void open_dialog(GtkWindow* parent, const json& options, DialogDone done) {
  // A scripted answer calls done inside this call, where a shown chooser answers later from the
  // main loop.
  if (auto a = scripted_answer("open", options)) return done(*a);
  auto action = flag(options, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  run_chooser(parent, action, options, flag(options, "multiple"), std::move(done));
}

void save_dialog(GtkWindow* parent, const json& options, DialogDone done) {
  if (auto a = scripted_answer("save", options)) return done(*a);
  run_chooser(parent, GTK_FILE_CHOOSER_ACTION_SAVE, options, false, std::move(done));
}

void message_dialog(GtkWindow* parent, const json& args, DialogDone done) {
  // A scripted message box ignores the line's value and always answers true.
  if (auto a = scripted_answer("message", args)) return done(true);
  std::string text = text_member(args, "message");
  std::string title = text_member(args, "title");
  std::string kind = text_member(args, "kind");
  GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // The callback is moved to the heap because the signal handler carries a single pointer. It is
  // deleted after its one call.
  auto* heap = new DialogDone(std::move(done));
  // Any response, closing the box included, answers true.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     auto* cb = static_cast<DialogDone*>(data);
                     (*cb)(true);
                     delete cb;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   heap);
  gtk_widget_show(dialog);
}

}  // namespace penlume::shell
