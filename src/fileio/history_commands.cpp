/*
 * Registers the synchronous version-history commands, each passing the page's file and id
 * arguments to history_store.
 */
#include "fileio/history_store.h"
#include "fileio/now_ms.h"
#include "fileio/os_error.h"
#include "main/command_groups.h"

namespace penlume {

void register_history_commands(CommandTable& t) {
  t.add("history_list", Shape::Sync, [](Call& c) {
    // Entries come newest first. ordered_json keeps each object's keys in the order id, time,
    // size.
    auto entries = list_snapshots(c.state.history_dir, c.args.text("file"));
    ordered_json list = ordered_json::array();
    for (const auto& e : entries) {
      ordered_json item;
      item["id"] = e.id;
      item["time"] = e.time;
      item["size"] = e.size;
      list.push_back(std::move(item));
    }
    return Reply::of(list);
  });
  t.add("history_read", Shape::Sync, [](Call& c) {
    auto file = c.args.text("file");
    auto id = c.args.text("id");
    try {
      return Reply::of(json(read_snapshot(c.state.history_dir, file, id)));
    } catch (const std::system_error& e) {
      // A missing or unreadable version reaches the page as the system's text for its error.
      throw CommandError(os_error_text(e));
    }
  });
  t.add("history_remove", Shape::Sync, [](Call& c) {
    auto file = c.args.text("file");
    remove_snapshot(c.state.history_dir, file, c.args.text("id"));
    return Reply::null();
  });
  t.add("history_snapshot", Shape::Sync, [](Call& c) {
    auto file = c.args.text("file");
    auto content = c.args.text("content");
    // A snapshot asked for by the page counts as manual, so it skips the minimum gap. The reply is
    // false when nothing was written.
    return Reply::of(json(take_snapshot(c.state.history_dir, file, content, true, now_ms())));
  });
}

}  // namespace penlume
