/*
 * Stores a picture from the page in the folder that image_folder picks from the settings, and
 * answers with its local path and the src the document should use. When asked, and when the
 * settings allow, it also uploads the picture. save_image writes bytes it was given, and
 * save_image_copy copies a source file. Both go through store_image, which makes the folder, has
 * write_new_image call the fill function with the new file's descriptor, and then decides whether
 * to upload.
 */
#include "export/save_image.h"

#include <variant>

#include "export/image_file.h"
#include "export/image_folder.h"
#include "export/image_name.h"
#include "export/relative_path.h"
#include "export/upload_file.h"
#include "fileio/file_bytes.h"
#include "fileio/os_error.h"
#include "fileio/private_files.h"
#include "main/paths.h"
#include "main/request.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// The untitled documents' folder holds pictures of unsaved work: the user's alone, and never
// a folder or link someone else planted there.
void make_folder(const fs::path& folder, bool untitled) {
  try {
    // Untitled documents' folders are made with make_private_folders under their parent. Other
    // folders are made with plain create_directories.
    if (untitled) make_private_folders(folder.parent_path(), folder, true);
    else fs::create_directories(folder);
  } catch (const std::system_error& e) {
    // System errors are turned into a CommandError whose text is the system's own message.
    throw CommandError(os_error_text(e));
  }
}

json store_image(AppState& state, const ImageToSave& image, const std::function<void(int)>& fill) {
  // Names or paths containing NUL are refused with EINVAL before any file is touched.
  if (has_nul(image.name) || has_nul(image.doc_path)) throw CommandError(os_error_text(EINVAL));
  json settings;
  // The settings are copied and the folder is chosen under a single hold of the settings, so both
  // come from the same values.
  fs::path folder = state.settings.with([&](Settings& s) {
    settings = s.values;
    return image_folder(image.doc_path, s.values);
  });
  make_folder(folder, image.doc_path.empty());
  fs::path local;
  try {
    local = write_new_image(folder, clean_image_name(image.name), fill);
    // A picture of an untitled document is made private as well as its folder.
    if (image.doc_path.empty()) make_private_file(local);
  } catch (const std::system_error& e) {
    throw CommandError(os_error_text(e));
  }
  // src is the picture's path relative to the document or, when no relative path applies, its file
  // URL. Upload may replace it.
  json reply = {{"local", path_text(local)}, {"src", relative_path(image.doc_path, local)}};
  auto mode = settings.find("uploadMode");
  // Uploading counts as off when uploadMode is missing, is not a string, or is "off".
  bool off = mode == settings.end() || !mode->is_string() || *mode == "off";
  if (!image.upload || off) return reply;
  auto uploaded = upload_file(settings, local);
  // A failed upload keeps the local src and adds the failure's text as "error". The picture stays
  // stored.
  if (auto* failure = std::get_if<UploadFailure>(&uploaded)) {
    reply["error"] = failure->text;
  } else {
    reply["src"] = std::get<std::string>(uploaded);
    reply["uploaded"] = true;
  }
  return reply;
}

}  // namespace

json save_image(AppState& state, const ImageToSave& image) {
  // The fill function writes the given bytes to the new file's descriptor.
  return store_image(state, image, [&](int fd) { write_all(fd, image.bytes); });
}

json save_image_copy(AppState& state, const ImageToSave& image, const std::string& source) {
  // The source path is checked for NUL just as the name and document path are.
  if (has_nul(source)) throw CommandError(os_error_text(EINVAL));
  return store_image(state, image, [&](int fd) { copy_regular_file(source, fd); });
}

}  // namespace penlume
