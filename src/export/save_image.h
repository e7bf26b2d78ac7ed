#pragma once
#include <string>

#include "main/app_state.h"
#include "main/json.h"

namespace penlume {

struct ImageToSave {
  std::string bytes;
  std::string name;      // as the page called it
  std::string doc_path;  // empty for an untitled document
  bool upload = false;
};

// Stores the picture where the settings say, under a name no other file has, uploads it when
// asked, and answers {error?, local, src, uploaded?}. Throws CommandError when nothing was stored.
json save_image(AppState& state, const ImageToSave& image);
// The same for a picture that is a file already: its bytes (`image.bytes` unused) are copied
// from `source`, a regular file.
json save_image_copy(AppState& state, const ImageToSave& image, const std::string& source);

}  // namespace penlume
