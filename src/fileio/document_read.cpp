/*
 * Opens a document for the page. It reads and decodes the file, records its content in
 * known_contents, and adds it to the recent list. It then answers a JSON record of the text and
 * its encoding, line ends, BOM, size and modification time. Read failures become CommandError
 * messages, with a separate message naming the file's size when it is too large.
 */
#include "fileio/document_read.h"

#include <cmath>
#include <cstdio>

#include "fileio/file_bytes.h"
#include "fileio/os_error.h"
#include "main/paths.h"
#include "main/request.h"

namespace penlume {
namespace {

// Rounded up, so a file just past the bound never reads as the bound itself.
std::string size_text(std::uint64_t bytes) {
  // Sizes are given in MiB, rounded up, so 1.2 MiB reads "2 MB". From 1024 MiB they are given in
  // GiB, rounded up to a tenth, so 1536 MiB reads "1.5 GB".
  constexpr double kMb = 1 << 20;
  char out[32];
  double mb = static_cast<double>(bytes) / kMb;
  if (mb < 1024) std::snprintf(out, sizeof out, "%.0f MB", std::ceil(mb));
  else std::snprintf(out, sizeof out, "%.1f GB", std::ceil(mb / 1024 * 10) / 10);
  return out;
}

std::string too_large_text(std::uint64_t size) {
  return "打开失败：文件太大（" + size_text(size) + "），只能打开 " + size_text(kLargestDocument) +
         " 以内的文档";
}

}  // namespace

json open_document(AppState& state, const std::string& path, RecentSave when) {
  std::filesystem::path p = absolute_path(path);
  TextFile file;
  try {
    file = read_text_file(p);
  } catch (const FileTooLarge& e) {
    throw CommandError(too_large_text(e.size));
  } catch (const std::system_error& e) {
    throw CommandError("打开失败：" + os_error_text(e));
  }
  const std::string text = path_text(p);
  // known_contents copies the text under the path's key before the reply takes the text by move.
  state.known_contents.with([&](auto& known) { known[path_key(p)] = file.content; });
  remember_recent(state, text, when);
  // The path text comes from the absolute path, so relative input is answered with its absolute
  // form.
  return json{{"baseUrl", ""},       {"bom", file.bom}, {"content", std::move(file.content)},
              {"encoding", file.encoding}, {"eol", file.eol}, {"mtime", file_mtime_ms(p)},
              {"path", text},        {"size", file.size}};
}

}  // namespace penlume
