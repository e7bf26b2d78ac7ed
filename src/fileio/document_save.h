#pragma once
#include "fileio/save_args.h"
#include "main/app_state.h"
#include "main/json.h"

namespace penlume {

// The text a failed save rejects with.
std::string save_failure_message(const std::string& path, const std::string& os_text);

// Writes the document and answers {baseUrl, bom, encoding, eol, mtime, path}; throws
// CommandError with the save-failure text when the write fails. The version of the saved
// text is written after the answer.
json save_file(AppState& state, SaveArgs args);

}  // namespace penlume
