#pragma once
#include <string>

namespace penlume {

// Renames `from` to `to` only while nothing is at `to`: a name clash never costs a file.
// Answers 0 or the errno (EEXIST when `to` is taken).
int rename_no_replace(const std::string& from, const std::string& to);
// Two names of one file (same device and inode), links not followed.
bool same_file(const std::string& a, const std::string& b);
// Changes only the letter case of a name whose target is the same file: on a case-sensitive
// volume two links of one file stay as they are, on a case-folding one the name changes.
int rename_same_file(const std::string& from, const std::string& to);

}  // namespace penlume
