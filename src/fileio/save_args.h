#pragma once
#include <set>
#include <string>

#include "main/args.h"

namespace penlume {

struct SaveArgs {
  std::string filePath;
  std::string content;
  std::string encoding = "utf8";
  std::string eol = "lf";
  bool bom = false;
  bool manual = false;
};

// Decodes the `args` member: an object with these keys (null counts as absent) or an array
// of two to six values in field order. `repeated_keys` holds the JSON pointers of the body's
// objects that named a key twice; such an object is refused, since which value counts would
// be a guess. Failures throw the invalid-argument CommandError.
SaveArgs decode_save_args(const Args& args, const std::set<std::string>& repeated_keys);

}  // namespace penlume
