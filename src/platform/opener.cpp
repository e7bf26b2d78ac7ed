/*
 * Decides whether a path or URL may go to the desktop's default handler through GIO, and opens or
 * reveals it. A file counts as openable only when it is a folder, or a regular file with no
 * execute bit whose first bytes look like no program and whose GIO content type is none of
 * kProgramTypes. Revealing first asks the file manager over the D-Bus session bus, then falls back
 * to opening the parent folder. Relative paths are refused by both entry points.
 */
#include "platform/opener.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace penlume {
namespace fs = std::filesystem;
namespace {

// Content types whose default handler may run the file instead of showing it.
constexpr const char* kProgramTypes[] = {
    "application/x-executable",  "application/x-pie-executable", "application/x-sharedlib",     "application/x-shellscript",
    "text/x-shellscript",        "application/x-desktop",       "application/x-ms-dos-executable",
    "application/x-msdownload",  "application/vnd.microsoft.portable-executable",
    "application/x-perl",        "text/x-python",               "application/x-python-code",
    "application/x-java-archive", "application/x-ms-shortcut",  "application/x-appimage",
};

// Whatever the desktop's type database says: a file that starts like a program is one.
bool starts_like_program(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Sixteen bytes cover the longest prefix tested, "[Desktop Entry]" at 15.
  char head[16] = {};
  in.read(head, sizeof(head));
  // gcount is the number of bytes actually read, so a short or unreadable file compares only what
  // it holds; an empty view matches no prefix, and only the ".desktop" extension can still match.
  std::string_view h(head, static_cast<std::size_t>(in.gcount()));
  // "MZ" counts only with a NUL among the first bytes, so a text file that merely begins with
  // those two letters is not refused.
  bool binary = h.find('\0') != std::string_view::npos;
  return h.substr(0, 2) == "#!" || h.substr(0, 4) == "\x7f" "ELF" || (h.substr(0, 2) == "MZ" && binary) ||
         h.substr(0, 15) == "[Desktop Entry]" || p.extension() == ".desktop";
}

bool has_program_type(const fs::path& p) {
  GFile* file = g_file_new_for_path(p.c_str());
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                      nullptr, nullptr);
  g_object_unref(file);
  // A file whose type cannot be queried is treated as a program, so open_path_with_default refuses
  // it.
  if (!info) return true;
  const char* type = g_file_info_get_content_type(info);
  // g_content_type_is_a also accepts subtypes, so a type derived from a listed one counts as a
  // program too.
  bool program = !type || std::any_of(std::begin(kProgramTypes), std::end(kProgramTypes),
                                      [&](const char* t) { return g_content_type_is_a(type, t); });
  g_object_unref(info);
  return program;
}

std::string file_uri(const fs::path& p) {
  GFile* file = g_file_new_for_path(p.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

bool show_items_over_dbus(const std::string& uri) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // The "^as" format takes a NULL-terminated array of C strings.
  const char* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

bool is_web_or_mail_url(const std::string& url) {
  // Only the first eight bytes matter, since the longest prefix, "mailto:", has seven; a shorter
  // URL is taken whole.
  std::string head = url.substr(0, 8);
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return head.rfind("http:", 0) == 0 || head.rfind("https:", 0) == 0 || head.rfind("mailto:", 0) == 0;
}

bool launch_default_for_uri(const std::string& uri) {
  GError* err = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  // The error text is dropped; only the success flag is answered.
  if (err) g_error_free(err);
  return ok;
}

bool is_openable_document_or_folder(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link is judged by its target.
  if (::stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  // An execute bit for owner, group or others refuses the file, as does any type other than
  // directory or regular file.
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return false;
  return !starts_like_program(path) && !has_program_type(path);
}

bool open_path_with_default(const std::string& path) {
  fs::path p(path);
  // A relative path is refused before the filesystem is touched.
  if (!p.is_absolute() || !is_openable_document_or_folder(path)) return false;
  return launch_default_for_uri(file_uri(p));
}

bool reveal_in_folder(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  // symlink_status lets a dangling link count as existing, so it can still be shown.
  if (!p.is_absolute() || !fs::exists(fs::symlink_status(p, ec))) return false;
  if (show_items_over_dbus(file_uri(p))) return true;
  fs::path folder = p.parent_path();
  // Reached only when the D-Bus call failed; for "/a/b.txt" the folder opened is "/a".
  return fs::is_directory(folder, ec) && launch_default_for_uri(file_uri(folder));
}

}  // namespace penlume
