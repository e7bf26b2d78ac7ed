#include <gtest/gtest.h>

#include "shell/window_geometry.h"

namespace penlume::shell {
namespace {

TEST(WindowGeometry, SavesEverythingButVisibility) {
  EXPECT_EQ(kTrackedState, 55u);
  WindowGeometry g{Rect{10, 20, 900, 700}, true, false, false};
  json saved = geometry_to_json(g, kTrackedState);
  EXPECT_EQ(saved, (json{{"x", 10}, {"y", 20}, {"width", 900}, {"height", 700}, {"maximized", true},
                         {"fullscreen", false}, {"decorated", false}}));
  WindowGeometry back = geometry_from_json(saved, kTrackedState);
  ASSERT_TRUE(back.normal);
  EXPECT_EQ(back.normal->width, 900);
  EXPECT_EQ(back.maximized, true);
  EXPECT_EQ(back.fullscreen, false);
  EXPECT_EQ(back.decorated, false);
}

TEST(WindowGeometry, DamagedEntriesRestoreNothingOfWhatIsDamaged) {
  struct Case {
    json entry;
    bool has_rect;
    std::optional<bool> maximized;
  } cases[] = {
      {json::array(), false, std::nullopt},
      {json{{"x", 1}, {"y", 2}, {"width", 800}}, false, std::nullopt},
      {json{{"x", "1"}, {"y", 2}, {"width", 800}, {"height", 600}, {"maximized", true}}, false, true},
      {json{{"x", 1}, {"y", 2}, {"width", 0}, {"height", 600}}, false, std::nullopt},
      {json{{"x", 1}, {"y", 2}, {"width", 1.5}, {"height", 600}}, false, std::nullopt},
      {json{{"x", 1}, {"y", 2}, {"width", 800}, {"height", 600}, {"maximized", "yes"}}, true, std::nullopt},
      {json{{"x", 1e12}, {"y", 2}, {"width", 800}, {"height", 600}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    WindowGeometry g = geometry_from_json(c.entry, kTrackedState);
    EXPECT_EQ(g.normal.has_value(), c.has_rect) << c.entry;
    EXPECT_EQ(g.maximized, c.maximized) << c.entry;
  }
}

TEST(FitToMonitors, KeepsReachableWindowsAndDropsLostOnes) {
  const std::vector<Rect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const std::vector<Rect> one{{0, 0, 1920, 1080}};
  struct Case {
    Rect saved;
    std::vector<Rect> monitors;
    std::optional<Rect> want;
  } cases[] = {
      {{100, 50, 1200, 800}, one, Rect{100, 50, 1200, 800}},
      {{2000, 100, 1000, 700}, two, Rect{2000, 100, 1000, 700}},
      {{2000, 100, 1000, 700}, one, std::nullopt},               // its monitor was unplugged
      {{1800, 100, 1000, 700}, one, Rect{1800, 100, 1000, 700}},  // mostly off screen, bar still grabbable
      {{1860, 100, 1000, 700}, one, std::nullopt},
      {{100, 1070, 1000, 700}, one, std::nullopt},               // only the bottom edge of the bar shows
      {{100, -700, 1000, 720}, one, std::nullopt},               // title bar above the screen
      {{0, 0, 2560, 1440}, one, Rect{0, 0, 1920, 1080}},          // larger than the monitor now
      {{100, 100, 800, 600}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = fit_to_monitors(c.saved, c.monitors);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.saved.x << "," << c.saved.y;
    if (got) {
      EXPECT_EQ(std::tie(got->x, got->y, got->width, got->height),
                std::tie(c.want->x, c.want->y, c.want->width, c.want->height));
    }
  }
}

}  // namespace
}  // namespace penlume::shell
