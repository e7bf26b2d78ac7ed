/*
 * Registers the commands that hand a path or link to the system. Each one checks its argument,
 * starts the system call on a detached thread and replies null at once. The page therefore never
 * learns whether the open worked.
 */
#include <filesystem>
#include <thread>

#include "main/command_groups.h"
#include "main/paths.h"
#include "main/user_dir.h"
#include "platform/mail_link.h"
#include "platform/opener.h"

namespace penlume {
namespace fs = std::filesystem;

namespace {

// What the system does with the request is not reported back, so each runs on its own.
template <class F>
void detached(F&& f) {
  std::thread(std::forward<F>(f)).detach();
}

}  // namespace

void register_shell_open_commands(CommandTable& t) {
  t.add("show_in_folder", Shape::Detached, [](Call& c) {
    std::string path = c.args.text("path");
    // A path with a NUL byte is dropped without a word; the reply is null either way.
    if (!has_nul(path)) detached([path] { reveal_in_folder(path); });
    return Reply::null();
  });
  t.add("open_external", Shape::Detached, [](Call& c) {
    std::string url = c.args.text("url");
    if (is_web_or_mail_url(url) && !has_nul(url)) {
      // Only web or mail links reach the system. Mail links get the standard fields added first,
      // and that rewritten copy is what the thread launches.
      detached([url = with_standard_mail_fields(url)] { launch_default_for_uri(url); });
    }
    return Reply::null();
  });
  t.add("open_folder_path", Shape::Detached, [](Call& c) {
    std::string path = c.args.text("path");
    if (!has_nul(path)) detached([path] { open_path_with_default(path); });
    return Reply::null();
  });
  t.add("open_user_dir", Shape::Detached, [](Call& c) {
    auto target = user_dir_target(c.state.data_dir, c.args.opt_text("sub"));
    // A sub that user_dir_target refuses ends the command without opening anything.
    if (!target) return Reply::null();
    std::error_code ec;
    // The folder is made first so there is something to open; a failure only sets ec, and the open
    // is tried anyway.
    fs::create_directories(*target, ec);
    detached([text = path_text(*target)] { open_path_with_default(text); });
    return Reply::null();
  });
}

}  // namespace penlume
