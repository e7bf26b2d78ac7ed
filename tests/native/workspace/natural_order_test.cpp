/*
 * Checks natural_key and natural_cmp by sorting names the way the folder tree does and comparing
 * the result with an expected order. Each case covers one rule: folders before files, digit runs
 * by value, letters without regard to case, runs too long for 64 bits compared as text, and digits
 * of other scripts as separate runs. The second test reads the runs of a key directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "workspace/natural_order.h"

namespace penlume {
namespace {

// dir goes into natural_key so that folders sort ahead of files.
struct Name {
  std::string text;
  bool dir;
};

// Sorted as the tree sorts: natural order, ties in byte order.
std::vector<std::string> sorted(std::vector<Name> names) {
  // The byte-order sort comes first so that stable_sort keeps that order among names natural_cmp
  // finds equal. For example, "007.md" stays before "7.md" because '0' < '7'.
  std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.text < b.text; });
  // natural_cmp serves as the less-than, and stable_sort requires it to be a strict weak ordering.
  std::stable_sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
    return natural_cmp(natural_key(a.text, a.dir), natural_key(b.text, b.dir));
  });
  std::vector<std::string> out;
  for (auto& n : names) out.push_back(n.text);
  return out;
}

TEST(NaturalOrder, SortsAsTheTreeShowsNames) {
  struct Case {
    const char* what;
    std::vector<Name> names;
    std::vector<std::string> expected;
  } cases[] = {
      {"folders first, numbers by value, letters with their capitals",
       {{"10.md", false}, {"9.md", false}, {"a2.md", false}, {"a10.md", false}, {"B.md", false}, {"z", true}},
       {"z", "9.md", "10.md", "a2.md", "a10.md", "B.md"}},
      {"equal numbers tie and keep byte order", {{"7.md", false}, {"007.md", false}}, {"007.md", "7.md"}},
      {"a01 and a1 tie", {{"a1.md", false}, {"a01.md", false}}, {"a01.md", "a1.md"}},
      {"case-only differences tie", {{"readme.md", false}, {"Readme.md", false}}, {"Readme.md", "readme.md"}},
      // 25 digits overflow 64 bits: the run compares as text, "1..." before "9".
      {"a run past 64 bits compares as text",
       {{"x9.md", false}, {"x1000000000000000000000000.md", false}},
       {"x1000000000000000000000000.md", "x9.md"}},
      {"leading zeros that still fit compare by value",
       {{"x10.md", false}, {"x0000000000000000000000009.md", false}},
       {"x0000000000000000000000009.md", "x10.md"}},
      // Arabic-Indic digits form a digit run of their own, compared as text after "x".
      {"other scripts' digits are digit runs, compared as text",
       {{"x\u0663.md", false}, {"x\u0662\u0661.md", false}, {"x2.md", false}},
       {"x2.md", "x\u0662\u0661.md", "x\u0663.md"}},
      {"digits before letters, underscore after digits",
       {{"_a.md", false}, {"a.md", false}, {"1.md", false}},
       {"1.md", "_a.md", "a.md"}},
      {"capitals beyond ASCII sort with their small letters",
       {{"\u00DFz.md", false}, {"\u1E9Ea.md", false}},
       {"\u1E9Ea.md", "\u00DFz.md"}},
      {"full lower-casing: İ becomes i and a combining dot",
       {{"\u0130z.md", false}, {"i\u0307b.md", false}},
       {"i\u0307b.md", "\u0130z.md"}},
      {"a shorter name that is a prefix comes first", {{"ab", true}, {"a", true}}, {"a", "ab"}},
  };
  // Each failure is reported with the rule its case covers.
  for (const auto& c : cases) EXPECT_EQ(sorted(c.names), c.expected) << c.what;
}

TEST(NaturalOrder, DigitRunsOfAnotherScriptAreRunsOfTheirOwn) {
  // "x٣y" is three runs; were ٣ taken as a letter, "x٣y" would be one run and sort after "x٣".
  auto key = natural_key("x\u0663y", false);
  // The three runs are "x", the Arabic-Indic digit, and "y". The middle run has no value (it tests
  // false), while the ASCII run "007" has the value 7.
  ASSERT_EQ(key.runs.size(), 3u);
  EXPECT_FALSE(key.runs[1].number);
  EXPECT_EQ(natural_key("a007b", false).runs[1].number, 7u);
}

}  // namespace
}  // namespace penlume
