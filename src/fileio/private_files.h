#pragma once
#include <filesystem>

#include "platform/sealed_bytes.h"

namespace penlume {

// Makes every folder from `top` down to `inner` (which lies in `top` or is `top`) the user's
// alone, whatever the umask: missing ones are created 0700, looser ones tightened to 0700. A
// link is followed, since a user may keep the data folder elsewhere, but a folder owned by
// someone else is refused (EACCES), so nothing private is written where another user can read
// it. The parents of `top` are created as usual. Throws std::system_error.
// With `refuse_links`, for folders nobody but the program should have made (the cache of pasted
// pictures), a link or anything but a folder there is refused as well (EACCES).
void make_private_folders(const std::filesystem::path& top, const std::filesystem::path& inner,
                          bool refuse_links = false);

// Sets a file just written to 0600. A link is left as it is: what it names is the user's own choice.
// Failures are ignored: the folder around the file is private already.
void make_private_file(const std::filesystem::path& file);

// Writes `file` as write_atomic does, the user's alone from the moment it appears; a file rewritten
// in place is set to 0600 after. Throws std::system_error.
void write_private_file(const std::filesystem::path& file, const SourceBytes& bytes);

}  // namespace penlume
