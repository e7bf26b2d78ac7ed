#include "fileio/document_read.h"
#include "fileio/document_save.h"
#include "main/command_groups.h"

namespace penlume {

void register_document_commands(CommandTable& t) {
  t.add("open_path", Shape::Inline, [](Call& c) {
    std::string path = c.args.text("path");
    return Reply::of(open_document(c.state, path));
  });
  t.add("save_file", Shape::Inline, [](Call& c) {
    SaveArgs args = decode_save_args(c.args);
    return Reply::of(save_file(c.state, args));
  });
}

}  // namespace penlume
