/*
 * Checks theme_background's starting colour for each theme name. "auto" follows the dark
 * preference, while named themes ignore it. An empty or unknown name falls back to white.
 */
#include "shell/theme_background.h"

#include <gtest/gtest.h>

namespace penlume::shell {
namespace {

TEST(ThemeBackground, EachThemeStartsOnItsPageBackground) {
  struct Case {
    const char* theme;
    bool prefers_dark;
    const char* colour;
  };
  const Case cases[] = {
      {"github", true, "#ffffff"},  {"penlume", false, "#faf9f5"}, {"newsprint", false, "#f3f2ee"},
      {"pixyll", false, "#ffffff"}, {"night", false, "#202226"},   {"dracula", false, "#1e1f29"},
      {"auto", true, "#202226"},    {"auto", false, "#ffffff"},    {"", true, "#ffffff"},
      {"no such", true, "#ffffff"},
  };
  for (const auto& c : cases) EXPECT_EQ(theme_background(c.theme, c.prefers_dark), c.colour) << c.theme;
}

}  // namespace
}  // namespace penlume::shell
