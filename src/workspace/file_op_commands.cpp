/*
 * Registers the two file commands and shapes their answers as JSON objects with 'path', 'error',
 * 'ok' or 'exists'. file_op dispatches on its 'op' text to the create, rename, duplicate and move
 * operations, passing 'a' and 'b', with 'b' empty when absent. trash_files moves each listed path
 * to the trash and answers how many were moved.
 */
#include <cerrno>

#include "fileio/os_error.h"
#include "main/command_groups.h"
#include "main/paths.h"
#include "platform/trash.h"
#include "workspace/file_names.h"
#include "workspace/file_ops.h"

namespace penlume {

json error_reply(std::string text) { return json{{"error", std::move(text)}}; }
json os_error_reply(int code) { return error_reply(os_error_text(code)); }
json path_reply(const std::string& path) { return json{{"path", path_text(path)}}; }

namespace {

constexpr char kUnknownOp[] = "未知操作";

std::optional<std::string> trash(const std::string& path) {
  // An empty path is reported as not found rather than passed on to the trash.
  if (path.empty()) return os_error_text(ENOENT);
  if (has_nul(path)) return os_error_text(EINVAL);
  return move_to_trash(path);
}

json file_op(const std::string& op, const std::string& a, const std::string& b) {
  // A path holding a NUL byte cannot name a file, so it reports as absent.
  if (op == "exists") return json{{"exists", !has_nul(a) && entry_exists(a)}};
  if (op == "trash") {
    auto failure = trash(a);
    return failure ? error_reply(*failure) : json{{"ok", true}};
  }
  if (op == "create-file") return create_file_op(a, b);
  if (op == "create-folder") return create_folder_op(a, b);
  if (op == "rename") return rename_op(a, b);
  if (op == "duplicate") return duplicate_op(a);
  if (op == "move") return move_op(a, b);
  return error_reply(kUnknownOp);
}

}  // namespace

void register_file_op_commands(CommandTable& t) {
  t.add("file_op", Shape::Inline, [](Call& c) {
    std::string op = c.args.text("op");
    std::string a = c.args.text("a");
    std::string b = c.args.opt_text("b").value_or("");
    return Reply::of(file_op(op, a, b));
  });
  t.add("trash_files", Shape::Sync, [](Call& c) {
    std::size_t moved = 0;
    // Failures are not reported one by one; the answer is only the number moved.
    for (const auto& path : c.args.texts("files")) moved += trash(path) ? 0 : 1;
    return Reply::of(json(moved));
  });
}

}  // namespace penlume
