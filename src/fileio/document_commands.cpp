#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fileio/document_read.h"
#include "fileio/document_save.h"
#include "fileio/json_text.h"
#include "fileio/raw_save_args.h"
#include "main/byte_tickets.h"
#include "main/command_groups.h"
#include "main/dispatcher.h"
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

// Every opened document but `shown` gives up its text (an empty one stays, it costs nothing) to
// the ticket and says where in it the text lies. Answers the texts given up: each is a mapping of
// its own, and unmapping them before the answer leaves held it back by milliseconds.
std::vector<std::string> hold_background_texts(ByteTickets& tickets, json& docs, std::size_t shown) {
  std::string held;
  std::size_t total = 0;
  for (const json& d : docs) {
    auto text = d.find("content");
    if (text != d.end()) total += text->get_ref<const std::string&>().size();
  }
  held.reserve(total);
  std::vector<std::string> given_up;
  std::vector<json*> holders;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    auto text = docs[i].find("content");
    if (i == shown || text == docs[i].end() || text->get_ref<const std::string&>().empty()) continue;
    docs[i]["held"] = json{{"at", held.size()}, {"length", text->get_ref<const std::string&>().size()}};
    held += text->get_ref<const std::string&>();
    given_up.push_back(std::move(text->get_ref<std::string&>()));
    docs[i].erase("content");
    holders.push_back(&docs[i]["held"]);
  }
  if (holders.empty()) return given_up;
  const std::uint64_t size = held.size();
  const json ticket = ticket_json(tickets.hold_read(std::move(held)), size);
  for (json* h : holders) h->update(ticket);
  return given_up;
}

}  // namespace

void register_document_commands(CommandTable& t) {
  t.add("open_path", Shape::Inline, [](Call& c) {
    std::string path = c.args.text("path");
    return opened_reply(c.state, open_document(c.state, path, RecentSave::Deferred));
  });
  // Documents dropped together: each read in order as open_path reads it, the recent list
  // written once. A document that cannot be opened answers its message in its place. Only the
  // last one opened, the one shown, comes with its text: the others' texts, as read now, wait
  // under one ticket as their UTF-8 one after another, taken by the page once it has painted.
  t.add("open_paths", Shape::Inline, [](Call& c) {
    json docs = json::array();
    std::size_t shown = 0;
    bool opened = false;
    for (const std::string& path : c.args.texts("paths")) {
      try {
        docs.push_back(open_document(c.state, path, RecentSave::Deferred));
        shown = docs.size() - 1;
        opened = true;
      } catch (const CommandError& e) {
        docs.push_back(json{{"error", e.what()}});
      }
    }
    auto given_up = std::make_shared<std::vector<std::string>>(hold_background_texts(c.state.byte_tickets, docs, shown));
    if (given_up->empty()) return opened ? opened_reply(c.state, docs) : text_reply(docs);
    Reply r = opened_reply(c.state, docs);
    r.after = [written = std::move(r.after), given_up] {
      written();
      given_up->clear();
    };
    return r;
  });
  // Off the command thread: the held texts are asked for while the recent list's write, a sync
  // to the disk, may still hold it.
  t.add("held_texts", Shape::Async, [](Call& c) {
    return Reply::bytes(c.state.byte_tickets.take_piece(c.args.count("ticket"), c.args.count("index")));
  });
  t.add("save_file", Shape::Inline, [](Call& c) {
    // Large texts come as raw bytes, sparing the page the JSON escaping of the whole text.
    SaveArgs args = c.request.raw ? decode_raw_save_args(c.args, c.request, c.state.byte_tickets)
                                  : decode_save_args(c.args, c.request.repeated_keys);
    return Reply::of(save_file(c.state, std::move(args)));
  });
}

}  // namespace penlume
