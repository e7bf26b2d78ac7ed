/*
 * Keeps small JSON values as one file each under the data folder's "state" folder. kv_path makes
 * any name into a file name using only characters that kept() allows. kv_get answers null on any
 * read or parse failure. kv_set checks the same size cap before it makes private folders and
 * writes atomically.
 */
#include "fileio/kv_store.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <system_error>

#include "fileio/file_bytes.h"
#include "fileio/private_files.h"
#include "main/json_parse.h"
#include "platform/utf8.h"

namespace penlume {
namespace {

// Sync state is a list of files; anything larger is not a value this store wrote, and the
// writer refuses it too, so every value stored reads back.
constexpr std::uint64_t kMostValue = 64ull << 20;

// Keeps letters and digits of any script, plus - . and _. Separators and other punctuation are not
// kept.
bool kept(char32_t c) {
  if (c == '-' || c == '.' || c == '_') return true;
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string safe_name(const std::string& name) {
  std::string out;
  const auto size = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < size;) {
    UChar32 c;
    // U8_NEXT gives a negative code point for an ill-formed sequence, and that becomes one "_".
    // For example, "../a" becomes ".._a", which stays inside "state".
    U8_NEXT(name.data(), i, size, c);
    if (c >= 0 && kept(static_cast<char32_t>(c))) append_utf8(out, static_cast<char32_t>(c));
    else out += '_';
  }
  return out;
}

}  // namespace

std::filesystem::path kv_path(const std::filesystem::path& data_dir, const std::string& name) {
  return data_dir / "state" / (safe_name(name) + ".json");
}

json kv_get(const std::filesystem::path& data_dir, const std::string& name) {
  std::string text;
  try {
    text = read_regular_file(kv_path(data_dir, name), kMostValue);
  } catch (const std::system_error&) {
    return nullptr;
  }
  JsonParse parsed = parse_json(text);
  return parsed.value ? *parsed.value : json(nullptr);
}

void kv_set(const std::filesystem::path& data_dir, const std::string& name, const json& value) {
  std::filesystem::path target = kv_path(data_dir, name);
  std::string bytes = value.dump();
  // The size is checked before any folder is made, so a refused value leaves the disk untouched.
  if (bytes.size() > kMostValue) throw FileTooLarge(bytes.size());
  make_private_folders(data_dir, target.parent_path());
  write_private_file(target, bytes);
}

}  // namespace penlume
