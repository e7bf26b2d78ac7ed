/*
 * Helpers that turn launch arguments into document paths, plus conversions between paths, text and
 * percent-encoded text. paths_from_args keeps arguments that name an existing regular file with a
 * markdown name. It joins relative ones to a folder and drops "." and empty segments. The rest
 * read modification times, name stems, and encode or decode bytes for URLs.
 */
#include "main/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "platform/utf8.h"

namespace penlume {
namespace fs = std::filesystem;

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

std::string path_key(const fs::path& p) { return path_text(p); }

fs::path absolute_path(const fs::path& p) {
  // When the current folder cannot be read, a relative path comes back unchanged.
  if (p.is_absolute()) return p;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? p : cwd / p;
}

bool is_markdown_name(const std::string& name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  static const std::array<std::string, 5> ends{".md", ".markdown", ".mdown", ".mkd", ".txt"};
  return std::any_of(ends.begin(), ends.end(), [&](const std::string& e) {
    // "Notes.MD" lowers to "notes.md", which ends in ".md".
    return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
  });
}

namespace {

// "./a.md", "d//a.md" and "a.md" name one document; ".." stays, since it means something else
// after a link than it does lexically.
fs::path without_dot_segments(const fs::path& p) {
  // The root is kept, so "/d//./a.md" becomes "/d/a.md".
  fs::path out = p.root_path();
  for (const auto& part : p.relative_path()) {
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

}  // namespace

std::vector<std::string> paths_from_args(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Element 0 is the program path. Empty arguments, options starting with "-" and texts with a
    // NUL are skipped.
    if (a.empty() || a[0] == '-' || has_nul(a)) continue;
    fs::path p(a);
    if (!is_markdown_name(p.filename().native())) continue;
    fs::path full = without_dot_segments(p.is_absolute() ? p : cwd / p);
    std::error_code ec;
    // The error_code form makes a missing or unreadable path a skip rather than a throw.
    if (!fs::is_regular_file(full, ec)) continue;
    out.push_back(path_text(full));
  }
  return out;
}

std::vector<std::string> paths_from_args(const std::vector<std::string>& args) {
  std::error_code ec;
  // If the current folder is unknown, cwd is empty, and joining leaves relative arguments
  // unchanged.
  fs::path cwd = fs::current_path(ec);
  return paths_from_args(args, cwd);
}

std::uint64_t file_mtime_ms(const fs::path& p) {
  struct stat st {};
  // A failed stat or a time before 1970 gives 0. A time of 1.5 s gives 1500.
  if (::stat(p.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

std::string file_stem_string(const fs::path& p) {
  std::string name = p.filename().native();
  if (name.empty() || name == "." ) return "";
  // ".." is returned whole, and so is a name with no dot or only a leading dot, such as ".notes".
  // "a.tar.gz" gives "a.tar".
  if (name == "..") return path_text(name);
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return path_text(name);
  return path_text(name.substr(0, dot));
}

std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    // Only ASCII letters and digits pass. "a b" becomes "a%20b", and each byte of a multibyte
    // character is encoded on its own.
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present: "%41" gives "A", while a trailing "%4" or a "%zz" stays as
    // written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace penlume
