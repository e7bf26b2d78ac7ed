/*
 * Registers the synchronous draft commands, each a thin wrapper over draft_store that uses the
 * drafts folder from the call's state.
 */
#include "fileio/draft_store.h"
#include "fileio/now_ms.h"
#include "main/command_groups.h"

namespace penlume {
namespace {

// A lost draft is lost work: the page must hear of it, so closing can stop.
std::string draft_failure_message(const std::vector<DraftWriteFailure>& failures) {
  // One failure gives its own error. Several give their count and only the first error's text.
  if (failures.size() == 1) return "草稿保存失败：" + failures.front().error;
  return "有 " + std::to_string(failures.size()) + " 个草稿保存失败：" + failures.front().error;
}

}  // namespace

void register_draft_commands(CommandTable& t) {
  t.add("draft_save", Shape::Sync, [](Call& c) {
    const json& list = c.args.array("list");
    auto failures = save_drafts(c.state.drafts_dir, list, now_ms());
    // The throw comes after the loop, so every draft that could be written already has been.
    if (!failures.empty()) throw CommandError(draft_failure_message(failures));
    return Reply::null();
  });
  t.add("draft_remove", Shape::Sync, [](Call& c) {
    remove_draft(c.state.drafts_dir, c.args.text("id"));
    return Reply::null();
  });
  t.add("draft_clear", Shape::Sync, [](Call& c) {
    clear_drafts(c.state.drafts_dir, c.args.texts("keep"));
    return Reply::null();
  });
}

}  // namespace penlume
