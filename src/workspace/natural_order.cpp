/*
 * Builds sort keys that order names the way people expect, so "file2" comes before "file10".
 * natural_key cuts a name once into alternating digit and non-digit runs, each lower-cased and,
 * for ASCII digit runs, also held as a value. natural_cmp then compares two keys run by run, which
 * lets a sort reuse the cut keys.
 */
#include "workspace/natural_order.h"

#include "workspace/unicode_text.h"

namespace penlume {
namespace {

// Gives nothing for a run holding a non-digit byte, which is how a digit run from another script
// ends up, or for a value past 2^64−1; the test before multiplying keeps v * 10 + d in range. Such
// runs compare as text.
std::optional<std::uint64_t> ascii_number(std::string_view run) {
  std::uint64_t v = 0;
  for (char c : run) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

NaturalKey natural_key(std::string_view name, bool dir) {
  NaturalKey key;
  key.dir = dir;
  std::size_t i = 0, start = 0;
  bool digits = false;
  auto close_run = [&](std::size_t end) {
    if (end == start) return;
    std::string_view run = name.substr(start, end - start);
    key.runs.push_back({digits ? ascii_number(run) : std::nullopt, lower_full(run)});
    start = end;
  };
  while (i < name.size()) {
    std::size_t at = i;
    bool d = is_decimal_digit(next_scalar(name, i));
    // The first scalar of a run sets its kind, and a run closes only where the kind flips, so
    // "ab12c" gives the runs "ab", "12" and "c".
    if (at == start) digits = d;
    else if (d != digits) {
      close_run(at);
      digits = d;
    }
  }
  close_run(name.size());
  return key;
}

bool natural_cmp(const NaturalKey& a, const NaturalKey& b) {
  if (a.dir != b.dir) return a.dir;
  std::size_t n = std::min(a.runs.size(), b.runs.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.runs[i];
    const auto& y = b.runs[i];
    if (x.number && y.number) {
      if (*x.number != *y.number) return *x.number < *y.number;
      continue;
    }
    int c = x.lower.compare(y.lower);
    if (c != 0) return c < 0;
  }
  // When every shared run ties, the key with fewer runs sorts first: "a" comes before "a1".
  return a.runs.size() < b.runs.size();
}

}  // namespace penlume
