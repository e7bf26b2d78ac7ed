#include "workspace/folder_references.h"

#include <filesystem>
#include <vector>

#include "fileio/document_read.h"
#include "fileio/file_bytes.h"
#include "fileio/os_error.h"
#include "fileio/text_encode.h"
#include "fileio/write_atomic.h"
#include "main/paths.h"
#include "platform/text_codecs.h"
#include "platform/utf8.h"
#include "workspace/file_names.h"
#include "workspace/image_refs.h"
#include "workspace/no_replace.h"
#include "workspace/reference_reading.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kShownReference = 80;

bool kept_in_uri(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  static constexpr std::string_view kPunctuation = ";,/?:@&=+$-_.!~*'()#%";
  return kPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The byte a "%XX" at `at` stands for.
std::optional<unsigned char> escaped_byte(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || text[at] != '%') return std::nullopt;
  int hi = hex_value(text[at + 1]), lo = hex_value(text[at + 2]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<unsigned char>(hi * 16 + lo);
}

// How the folder name is written at one place: its length there and whether any byte was %XX.
struct Spelled {
  std::size_t length;
  bool encoded;
};

struct Spelling {
  std::string old_name, new_name;
  bool exact;  // GB18030 trail bytes include ASCII letters: no case folding, no %XX
};

std::optional<Spelled> spelled_at(std::string_view text, std::size_t at, const Spelling& spelling) {
  const std::string& name = spelling.old_name;
  if (spelling.exact) {
    if (text.substr(at, name.size()) != name) return std::nullopt;
    return Spelled{name.size(), false};
  }
  Spelled s{0, false};
  std::size_t i = at;
  for (char c : name) {
    if (i < text.size() && fold(text[i]) == fold(c)) {
      ++i;
    } else if (auto b = escaped_byte(text, i); b && fold(static_cast<char>(*b)) == fold(c)) {
      i += 3;
      s.encoded = true;
    } else {
      return std::nullopt;
    }
  }
  s.length = i - at;
  return s;
}

bool separator_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  if (text[at] == '/' || text[at] == '\\') return true;
  auto b = escaped_byte(text, at);
  return b && (*b == '/' || *b == '\\');
}

// Where each character begins: every byte but UTF-8 continuations, and for GB18030 the lead
// bytes only (its trail bytes include ASCII letters and punctuation).
std::vector<bool> character_starts(std::string_view bytes, bool gb18030) {
  std::vector<bool> starts(bytes.size() + 1, true);
  for (std::size_t i = 0; i < bytes.size();) {
    auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t width = 1;
    if (gb18030 && c >= 0x81 && c <= 0xFE && i + 1 < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[i + 1]);
      width = next >= 0x30 && next <= 0x39 ? 4 : 2;
    } else if (!gb18030 && c >= 0x80 && c < 0xC0) {
      starts[i] = false;
    }
    for (std::size_t k = 1; k < width && i + k < bytes.size(); ++k) starts[i + k] = false;
    i += width;
  }
  return starts;
}

// A path written from the document's own folder begins at the start of the text, after a
// delimiter, or after "./" steps that do.
bool begins_path(std::string_view text, std::size_t at, const std::vector<bool>& starts) {
  while (at >= 2 && text[at - 1] == '/' && text[at - 2] == '.') at -= 2;
  return at == 0 || (starts[at - 1] && is_reference_delimiter(text[at - 1]));
}

// `text` with every path from the document's folder into the old folder written with the new name.
std::string rewritten(std::string_view text, const std::vector<Spelling>& spellings, const std::string& new_encoded,
                      bool gb18030) {
  std::vector<bool> starts = character_starts(text, gb18030);
  std::string out;
  std::size_t done = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::string* with = nullptr;
    std::size_t length = 0;
    if (starts[i] && begins_path(text, i, starts)) {
      for (const Spelling& s : spellings) {
        auto spelled = spelled_at(text, i, s);
        if (!spelled || !separator_at(text, i + spelled->length)) continue;
        with = spelled->encoded ? &new_encoded : &s.new_name;
        length = spelled->length;
        break;
      }
    }
    if (!with) {
      ++i;
      continue;
    }
    out.append(text.substr(done, i - done));
    out.append(*with);
    i += length;
    done = i;
  }
  out.append(text.substr(done));
  return out;
}

std::string shown_reference(std::string_view view, std::size_t begin, std::size_t end) {
  while (end < view.size() && end - begin < kShownReference && !is_reference_delimiter(view[end])) ++end;
  return utf8_lossy(view.substr(begin, end - begin));
}

// The first reference a reader still takes into the old folder, as the reader sees it.
std::optional<std::string> left_reference(std::string_view text, const std::string& old_name, const fs::path& base,
                                          const std::string& old_key) {
  const std::string name = ascii_folded(old_name);
  auto names_old = [&](const fs::path& target) { return path_components(target) == old_key; };
  std::optional<std::string> found;
  for_each_reader_view(text, [&](std::string_view view) {
    std::string folded = ascii_folded(view);
    for (std::size_t at = folded.find(name); !found && at != std::string::npos; at = folded.find(name, at + 1)) {
      std::size_t end = at + name.size();
      if (end >= view.size() || (view[end] != '/' && view[end] != '\\')) continue;
      if (auto begin = reference_start(view, at, end, base, names_old)) found = shown_reference(view, *begin, end);
    }
  });
  return found;
}

std::string stayed(const std::string& folder, const std::string& why) {
  std::string out = "“";
  out += folder;
  out += "” 未随文档改名：";
  out += why;
  return out;
}

// A whole reference in the URI encoding the page writes: spaces, non-ASCII and other unsafe
// bytes as %XX, letters, digits, "%" and URI punctuation as they are.
std::string uri_encode_reference(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (kept_in_uri(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> carry_companion_folder(const std::string& document, const std::string& old_path,
                                                  const std::string& new_path) {
  const std::string old_name = last_name(old_path), new_name = last_name(new_path);
  std::string bytes;
  try {
    bytes = read_regular_file(document);
  } catch (const std::system_error& e) {
    return stayed(old_name, "无法读取文档（" + os_error_text(e) + "）");
  }
  TextFile doc = decode_text_bytes(bytes);
  // UTF-8 and GB18030 are rewritten in their own bytes, so lone CRs and invalid bytes stay.
  bool in_bytes = doc.encoding == "utf8" || doc.encoding == "gb18030";
  bool gb18030 = doc.encoding == "gb18030";
  if (!in_bytes && encode_text(doc.content, doc.encoding, doc.bom, doc.eol) != bytes)
    return stayed(old_name, "文档无法按原样写回");
  std::vector<Spelling> spellings{{old_name, new_name, false}};
  if (gb18030) spellings.push_back({encode_gb18030(old_name), encode_gb18030(new_name), true});
  std::string text = rewritten(in_bytes ? std::string_view(bytes) : std::string_view(doc.content), spellings,
                               uri_encode_reference(new_name), gb18030);

  fs::path base = fs::path(document).has_parent_path() ? fs::path(document).parent_path() : fs::path(".");
  std::string old_key = path_components(old_path);
  std::optional<std::string> left = left_reference(in_bytes ? decode_text_bytes(text).content : text, old_name, base, old_key);
  if (!left && gb18030) left = left_reference(utf8_lossy(text), old_name, base, old_key);
  if (left) return stayed(old_name, "引用 “" + *left + "” 无法改写");

  if (int err = rename_no_replace(old_path, new_path)) return stayed(old_name, os_error_text(err));
  std::string out = in_bytes ? std::move(text) : encode_text(text, doc.encoding, doc.bom, doc.eol);
  if (out == bytes) return std::nullopt;
  try {
    write_atomic(document, out);
  } catch (const std::system_error& e) {
    rename_no_replace(new_path, old_path);
    return stayed(old_name, "文档写不回（" + os_error_text(e) + "）");
  }
  return std::nullopt;
}

}  // namespace penlume
