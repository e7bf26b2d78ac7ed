#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "export/save_image.h"
#include "main/command_groups.h"

namespace penlume {
namespace {

// As long as the page waits for a paste: past it the page has said so, and nothing is stored.
constexpr auto kOwnerLimit = std::chrono::seconds(20);
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool is_png(const std::string& bytes) { return bytes.compare(0, 8, kPngSignature, 8) == 0; }

struct Clipboard {
  bool late = false;
  std::optional<std::string> png;
};

Clipboard clipboard_png(ShellHandle& shell) {
  auto got = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = got->get_future();
  shell.read_clipboard("image/png", [got](std::optional<std::string> bytes) { got->set_value(std::move(bytes)); });
  if (answer.wait_for(kOwnerLimit) != std::future_status::ready) return {true, std::nullopt};
  return {false, answer.get()};
}

}  // namespace

void register_clipboard_image_commands(CommandTable& t) {
  // A screenshot on the clipboard is stored from here: its bytes never cross the page. Answers
  // null when the clipboard holds no PNG (the page asks its own clipboard then), {late} when
  // its owner did not answer in time, else what save_image answers.
  t.add("save_clipboard_image", Shape::Blocking, [](Call& c) {
    Clipboard clip = clipboard_png(c.shell);
    if (clip.late) return Reply::of(json{{"late", true}});
    if (!clip.png || !is_png(*clip.png)) return Reply::null();
    ImageToSave image{std::move(*clip.png), c.args.text("name"), c.args.opt_text("docPath").value_or(""),
                      c.args.boolean("upload")};
    return Reply::of(save_image(c.state, image));
  });
}

}  // namespace penlume
