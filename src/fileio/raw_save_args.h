#pragma once
#include "fileio/save_args.h"
#include "main/request.h"

namespace penlume {

// Decodes a save sent as raw bytes: the body is the text, "x-path" the target, and the optional
// "x-encoding", "x-eol", "x-bom" and "x-manual" the rest ("1" or "0" for the two booleans).
// Failures throw the same invalid-argument texts as the JSON form.
SaveArgs decode_raw_save_args(const Args& args, const Request& request);

}  // namespace penlume
