#pragma once
#include <set>
#include <string>

#include "main/args.h"

namespace penlume {

struct SearchOpts {
  std::string query;
  bool regex = false;
  bool caseSensitive = false;
  bool wholeWord = false;
};

// Decodes the `opts` member: an object (booleans false when missing) or an array of one to
// four values in field order. A key named twice, a missing query or a wrong type throws the
// invalid-argument CommandError.
SearchOpts decode_search_opts(const Args& args, const std::set<std::string>& repeated_keys);

}  // namespace penlume
