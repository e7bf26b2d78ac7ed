#include "platform/trash.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstring>

namespace penlume {

std::optional<std::string> move_to_trash(const std::string& path) {
  // GIO takes a C string: a NUL would name another file.
  if (path.empty() || path.find('\0') != std::string::npos) return std::string(std::strerror(EINVAL));
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  bool moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return std::nullopt;
  std::string text = error ? error->message : std::strerror(EIO);
  if (error) g_error_free(error);
  return text;
}

}  // namespace penlume
