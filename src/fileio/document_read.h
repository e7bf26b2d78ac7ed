#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "main/app_state.h"
#include "main/json.h"
#include "settings/recent.h"

namespace penlume {

struct TextFile {
  std::string content;   // line ends as LF
  std::string encoding;  // "utf8", "utf16le", "utf16be" or "gb18030"
  std::string eol;       // "lf" or "crlf": what the file used
  std::uint64_t size = 0;
  bool bom = false;
};

// Reads and decodes one regular file of at most kLargestDocument bytes, refused by its size
// before any byte is read; touches no state. Throws std::system_error (FileTooLarge).
TextFile read_text_file(const std::filesystem::path& path);
// Decoding of bytes already read, with the same detection.
TextFile decode_text_bytes(std::string bytes);

// Opens a document for the page: the DocRecord, with known_contents and the recent list
// updated. Throws CommandError "打开失败：..." when the file cannot be read.
json open_document(AppState& state, const std::string& path, RecentSave when = RecentSave::Now);

}  // namespace penlume
