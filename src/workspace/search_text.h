#pragma once
#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "main/json.h"
#include "workspace/search_opts.h"

namespace penlume {

// The compiled query of one search, shared read-only by the threads that search documents.
class SearchPattern {
 public:
  // Nothing but the compiler's error text when the pattern does not compile.
  static std::variant<std::shared_ptr<const SearchPattern>, std::string> compile(const SearchOpts& opts);

  // The match records of a decoded text, one per line at most, `most` in all.
  std::vector<json> match_records(std::string_view text, std::size_t most) const;

 private:
  SearchPattern(const SearchOpts& opts, const RE2::Options& options, std::string pattern);
  std::optional<std::pair<std::size_t, std::size_t>> first_in_line(std::string_view line) const;

  bool whole_word_;
  RE2 line_re_;
  // The same pattern over the whole text with ^ and $ at line ends: it finds the next line
  // that can match in one run; absent when the pattern names the text's own start or end.
  std::unique_ptr<RE2> text_re_;
};

}  // namespace penlume
