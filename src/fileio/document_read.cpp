#include "fileio/document_read.h"

#include "fileio/os_error.h"
#include "main/paths.h"
#include "main/request.h"

namespace penlume {

json open_document(AppState& state, const std::string& path, RecentSave when) {
  std::filesystem::path p = absolute_path(path);
  TextFile file;
  try {
    file = read_text_file(p);
  } catch (const std::system_error& e) {
    throw CommandError("打开失败：" + os_error_text(e));
  }
  const std::string text = path_text(p);
  state.known_contents.with([&](auto& known) { known[path_key(p)] = file.content; });
  remember_recent(state, text, when);
  return json{{"baseUrl", ""},       {"bom", file.bom}, {"content", std::move(file.content)},
              {"encoding", file.encoding}, {"eol", file.eol}, {"mtime", file_mtime_ms(p)},
              {"path", text},        {"size", file.size}};
}

}  // namespace penlume
