/*
 * Registers resolve_ref, which turns a document's reference into the path of an existing entry,
 * and unused_images, which lists images found unused below a root or fails with their failure
 * text.
 */
#include <sys/stat.h>

#include <filesystem>

#include "fileio/os_error.h"
#include "main/command_groups.h"
#include "main/paths.h"
#include "workspace/image_refs.h"
#include "workspace/unused_images.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// Relative references resolve from the document's folder, otherwise from the current folder, and
// from an empty path if even that cannot be read.
fs::path reference_base(const std::optional<std::string>& doc_path) {
  if (doc_path) {
    fs::path parent = fs::path(*doc_path).parent_path();
    if (!parent.empty()) return parent;
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path() : cwd;
}

// stat follows links, so a dangling link names nothing.
bool names_something(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

void register_image_ref_commands(CommandTable& t) {
  t.add("resolve_ref", Shape::Sync, [](Call& c) {
    std::string ref = c.args.text("r");
    std::optional<std::string> doc_path = c.args.opt_text("docPath");
    // A document path holding a NUL is refused as EINVAL instead of being resolved.
    if (doc_path && has_nul(*doc_path)) throw CommandError(os_error_text(EINVAL));
    auto target = resolve_reference(ref, reference_base(doc_path));
    return target && names_something(*target) ? Reply::of(json(path_text(*target))) : Reply::null();
  });
  t.add("unused_images", Shape::Sync, [](Call& c) {
    UnusedImages found = unused_images(c.args.text("root"));
    if (found.failure) throw CommandError(*found.failure);
    ordered_json out = ordered_json::array();
    // The order of the list is kept as unused_images gives it.
    for (const auto& image : found.images) out.push_back({{"path", image.path}, {"size", image.size}, {"unsure", image.unsure}});
    return Reply::of(out);
  });
}

}  // namespace penlume
