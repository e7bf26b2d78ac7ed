/*
 * Compiles a search query and turns its matches in a document into records, one per line. compile
 * quotes a plain query, applies the case option and, where the pattern means the same over a whole
 * text, also builds a multi-line copy. match_records uses that copy to jump straight to the next
 * line that can match. first_in_line then finds the first acceptable match within that line,
 * applying the whole-word rule, and record builds a snippet with its columns counted in
 * characters.
 */
#include "workspace/search_text.h"

#include <cstring>

#include "workspace/unicode_text.h"
#include "workspace/word_char.h"

namespace penlume {
namespace {

// A snippet shows up to 30 characters before the match and 160 characters in all.
constexpr std::size_t kLeadChars = 30;
constexpr std::size_t kSnippetChars = 160;
constexpr char kEllipsis[] = "…";

// UTF-8 continuation bytes have the form 10xxxxxx, so counting every other byte counts characters.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += is_continuation(c) ? 0 : 1;
  return n;
}

std::size_t char_length_at(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  while (j < s.size() && is_continuation(s[j])) ++j;
  return j - i;
}

std::optional<char32_t> char_before(std::string_view s, std::size_t i) {
  if (i == 0) return std::nullopt;
  std::size_t start = i - 1;
  while (start > 0 && is_continuation(s[start])) --start;
  return next_scalar(s, start);
}

std::optional<char32_t> char_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return std::nullopt;
  return next_scalar(s, i);
}

// Patterns that name the whole text's start or end, or set their own flags, mean something
// else over the whole text than over one line.
bool differs_over_whole_text(const SearchOpts& opts) {
  // "(?" catches inline flags such as (?s), and also plain groups such as (?:...); those only lose
  // the whole-text jump.
  if (!opts.regex) return false;
  const std::string& q = opts.query;
  return q.find("\\A") != std::string::npos || q.find("\\z") != std::string::npos ||
         q.find("(?") != std::string::npos;
}

json record(std::string_view line, std::size_t index, std::size_t start, std::size_t end) {
  std::size_t lead = start, lead_chars = 0;
  while (lead > 0 && lead_chars < kLeadChars) {
    --lead;
    while (lead > 0 && is_continuation(line[lead])) --lead;
    ++lead_chars;
  }
  // col is the number of characters before the match: for a match at character 50, the lead starts
  // at character 20, giving 30 + 20 = 50.
  std::size_t col = lead_chars + char_count(line.substr(0, lead));
  std::size_t tail = start;
  // The snippet holds 160 characters including its lead, and stops early at the end of the line.
  for (std::size_t room = kSnippetChars - lead_chars; room > 0 && tail < line.size(); --room)
    tail += char_length_at(line, tail);
  // A col above 30 means the lead stops short of the line's start, so an ellipsis marks the cut
  // and the match's offset within the text moves on by one.
  bool cut = col > kLeadChars;
  std::string text = cut ? kEllipsis : "";
  text.append(line.substr(lead, tail - lead));
  return json{{"col", col},
              {"len", char_count(line.substr(start, end - start))},
              {"line", index},
              {"offset", lead_chars + (cut ? 1 : 0)},
              {"text", std::move(text)}};
}

}  // namespace

std::variant<std::shared_ptr<const SearchPattern>, std::string> SearchPattern::compile(const SearchOpts& opts) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(opts.caseSensitive);
  std::string pattern = opts.regex ? opts.query : RE2::QuoteMeta(opts.query);
  // The constructor is private, so `new` is used here instead of make_shared.
  std::shared_ptr<const SearchPattern> compiled(new SearchPattern(opts, options, std::move(pattern)));
  // Only line_re_ decides success; when the whole-text copy fails to compile, text_re_ is just
  // left empty.
  if (!compiled->line_re_.ok()) return compiled->line_re_.error();
  return compiled;
}

SearchPattern::SearchPattern(const SearchOpts& opts, const RE2::Options& options, std::string pattern)
    : whole_word_(opts.wholeWord), line_re_(pattern, options) {
  if (line_re_.ok() && !differs_over_whole_text(opts)) {
    // "(?m)" makes ^ and $ match at line ends, so over the whole text they mean what they mean
    // over a single line.
    auto whole = std::make_unique<RE2>("(?m)" + pattern, options);
    if (whole->ok()) text_re_ = std::move(whole);
  }
}

std::optional<std::pair<std::size_t, std::size_t>> SearchPattern::first_in_line(std::string_view line) const {
  re2::StringPiece text(line.data(), line.size()), m;
  for (std::size_t at = 0; at <= line.size();) {
    if (!line_re_.Match(text, at, line.size(), RE2::UNANCHORED, &m, 1)) return std::nullopt;
    std::size_t start = static_cast<std::size_t>(m.data() - line.data()), end = start + m.size();
    // Empty matches are never reported; the search moves one character on.
    if (start == end) {
      // One character on, never one byte: the next match cannot split a UTF-8 sequence.
      if (start >= line.size()) return std::nullopt;
      at = start + char_length_at(line, start);
      continue;
    }
    if (whole_word_ && (is_word_char(char_before(line, start)) || is_word_char(char_at(line, end)))) {
      // A match with a word character right before or right after it is skipped, and the search
      // goes on from its end.
      at = end;
      continue;
    }
    return std::make_pair(start, end);
  }
  return std::nullopt;
}

std::vector<json> SearchPattern::match_records(std::string_view text, std::size_t most) const {
  std::vector<json> out;
  re2::StringPiece whole(text.data(), text.size()), m;
  std::size_t line_start = 0, index = 0;
  // "<=" lets the empty last line after a closing "\n" be searched too.
  while (out.size() < most && line_start <= text.size()) {
    if (text_re_) {
      // Jump to the line where the next match over the whole text begins.
      if (!text_re_->Match(whole, line_start, text.size(), RE2::UNANCHORED, &m, 1)) break;
      std::size_t hit = static_cast<std::size_t>(m.data() - text.data());
      for (const char* p = text.data() + line_start;;) {
        // Counts the newlines between line_start and the hit, so index stays the zero-based number
        // of the line that holds the hit.
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', text.data() + hit - p));
        if (!nl) break;
        ++index;
        p = nl + 1;
        line_start = static_cast<std::size_t>(p - text.data());
      }
    }
    std::size_t nl = text.find('\n', line_start);
    std::size_t line_end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(line_start, line_end - line_start);
    // The whole-text hit only points to a line, and first_in_line searches that line again; when
    // the whole-word rule rejects every match there, no record is made and the loop moves on to
    // the next line.
    if (auto found = first_in_line(line)) out.push_back(record(line, index, found->first, found->second));
    if (nl == std::string_view::npos) break;
    line_start = nl + 1;
    ++index;
  }
  return out;
}

}  // namespace penlume
