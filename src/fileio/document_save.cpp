#include "fileio/document_save.h"

#include "fileio/history_hooks.h"
#include "fileio/os_error.h"
#include "fileio/text_encode.h"
#include "fileio/write_atomic.h"
#include "main/paths.h"
#include "main/request.h"
#include "settings/recent.h"

namespace penlume {

std::string save_failure_message(const std::string& path, const std::string& os_text) {
  return "保存失败：" + path + "\n\n" + os_text + "\n\n可能是文件被占用、没有写入权限或磁盘已满。";
}

json save_file(AppState& state, SaveArgs args) {
  const std::filesystem::path p(args.filePath);
  const std::string t = path_text(p);
  keep_first_version(state, t);
  // Most documents are written as they came; a copy of a large text costs as much as its write.
  std::string encoded;
  std::string_view bytes = args.content;
  if (!encodes_as_is(args.encoding, args.bom, args.eol)) {
    encoded = encode_text(args.content, args.encoding, args.bom, args.eol);
    bytes = encoded;
  }
  {
    // A check of an outside change reads, compares and tells the page under this lock too.
    auto hold = state.document_locks.lock(path_key(p));
    try {
      write_atomic(p, bytes, [&] { keep_text_before_overwrite(state, t); });
    } catch (const std::system_error& e) {
      throw CommandError(save_failure_message(t, os_error_text(e)));
    }
    state.known_contents.with([&](auto& known) { known[path_key(p)] = args.content; });
  }
  json reply{{"baseUrl", ""},   {"bom", args.bom},           {"encoding", args.encoding},
             {"eol", args.eol}, {"mtime", file_mtime_ms(p)}, {"path", t}};
  keep_version_after_save(state, t, std::move(args.content), args.manual);
  remember_recent(state, t);
  return reply;
}

}  // namespace penlume
