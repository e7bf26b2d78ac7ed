#include "fileio/document_read.h"
#include "fileio/document_save.h"
#include "fileio/raw_save_args.h"
#include "main/command_groups.h"

namespace penlume {

void register_document_commands(CommandTable& t) {
  t.add("open_path", Shape::Inline, [](Call& c) {
    std::string path = c.args.text("path");
    return Reply::of(open_document(c.state, path));
  });
  t.add("save_file", Shape::Inline, [](Call& c) {
    // Large texts come as raw bytes, sparing the page the JSON escaping of the whole text.
    SaveArgs args = c.request.raw ? decode_raw_save_args(c.args, c.request, c.state.byte_tickets)
                                  : decode_save_args(c.args, c.request.repeated_keys);
    return Reply::of(save_file(c.state, std::move(args)));
  });
}

}  // namespace penlume
