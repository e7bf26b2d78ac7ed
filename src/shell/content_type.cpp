/*
 * Maps a file name's extension to a content type, case-insensitively, through a fixed table. A
 * name with no extension, or an extension not in the table, gives application/octet-stream.
 */
#include "shell/content_type.h"

#include <algorithm>
#include <map>

namespace penlume::shell {

std::string content_type_for(const std::string& name) {
  // Built once, on the first call.
  static const std::map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"}, {"json", "application/json"},
      {"md", "text/markdown; charset=utf-8"}, {"markdown", "text/markdown; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"},
      {"bmp", "image/bmp"}, {"ico", "image/x-icon"}, {"avif", "image/avif"}, {"woff", "font/woff"},
      {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"otf", "font/otf"}, {"wasm", "application/wasm"},
      {"mp4", "video/mp4"}, {"webm", "video/webm"}, {"ogg", "audio/ogg"}, {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"}, {"pdf", "application/pdf"}, {"xml", "application/xml"},
  };
  auto slash = name.find_last_of('/');
  auto dot = name.find_last_of('.');
  // A dot counts only after the last slash: "notes.d/readme" has no extension, and "a.tar.gz"
  // gives "gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  // A trailing dot gives an empty extension, which is not in the table.
  std::string ext = name.substr(dot + 1);
  // Lower-cased, so "PHOTO.JPG" finds "jpg" and gets image/jpeg.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace penlume::shell
