#include "fileio/document_read.h"
#include "fileio/document_save.h"
#include "fileio/json_text.h"
#include "fileio/raw_save_args.h"
#include "main/command_groups.h"
#include "settings/settings_file.h"

namespace penlume {
namespace {

// A document's text is most of its answer, and dump escapes it a character at a time.
Reply text_reply(const json& docs) {
  Reply r;
  r.body = json_text(docs);
  return r;
}

// The recent list is only bookkeeping: its file (an fsync) is written once the documents are on
// their way, still before the next command, so every settings write keeps its order.
Reply opened_reply(AppState& state, const json& docs) {
  Reply r = text_reply(docs);
  r.after = [&state] { state.settings.with([](Settings& s) { save_settings(s); }); };
  return r;
}

}  // namespace

void register_document_commands(CommandTable& t) {
  t.add("open_path", Shape::Inline, [](Call& c) {
    std::string path = c.args.text("path");
    return opened_reply(c.state, open_document(c.state, path, RecentSave::Deferred));
  });
  // Documents dropped together: each read in order as open_path reads it, the recent list
  // written once. A document that cannot be opened answers its message in its place.
  t.add("open_paths", Shape::Inline, [](Call& c) {
    json docs = json::array();
    bool opened = false;
    for (const std::string& path : c.args.texts("paths")) {
      try {
        docs.push_back(open_document(c.state, path, RecentSave::Deferred));
        opened = true;
      } catch (const CommandError& e) {
        docs.push_back(json{{"error", e.what()}});
      }
    }
    return opened ? opened_reply(c.state, docs) : text_reply(docs);
  });
  t.add("save_file", Shape::Inline, [](Call& c) {
    // Large texts come as raw bytes, sparing the page the JSON escaping of the whole text.
    SaveArgs args = c.request.raw ? decode_raw_save_args(c.args, c.request, c.state.byte_tickets)
                                  : decode_save_args(c.args, c.request.repeated_keys);
    return Reply::of(save_file(c.state, std::move(args)));
  });
}

}  // namespace penlume
