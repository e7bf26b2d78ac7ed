/*
 * Converts a window's saved geometry between JSON and WindowGeometry, keeping only the parts
 * selected by the flag bits, and checks a saved normal rectangle against the current monitors.
 * Reading tolerates bad input: a missing, wrongly typed or out-of-range member leaves its field
 * unset instead of failing. fit_to_monitors accepts a rectangle only where a strip of its title
 * bar can still be grabbed on some monitor.
 */
#include "shell/window_geometry.h"

#include <algorithm>

namespace penlume::shell {
namespace {

// The page draws a 36 px title bar; a window whose bar can still be grabbed counts as placed.
constexpr int kTitleBarHeight = 36;
// The grab area is 100 px wide (or the whole width when narrower) and 18 px high.
constexpr int kGrabWidth = 100;
constexpr int kGrabHeight = kTitleBarHeight / 2;

// Length shared by the half-open spans [a0, a1) and [b0, b1), zero when they are disjoint: [0,
// 100) and [50, 200) give 50.
int overlap(int a0, int a1, int b0, int b1) { return std::max(0, std::min(a1, b1) - std::max(a0, b0)); }

std::optional<bool> flag_member(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<int> int_member(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<long long>();
  // The range check keeps the narrowing to int exact and drops absurd coordinates.
  if (v < -100000 || v > 100000) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

json geometry_to_json(const WindowGeometry& g, unsigned flags) {
  json out = json::object();
  if (g.normal) {
    if (flags & kStateSize) {
      out["width"] = g.normal->width;
      out["height"] = g.normal->height;
    }
    if (flags & kStatePosition) {
      out["x"] = g.normal->x;
      out["y"] = g.normal->y;
    }
  }
  if ((flags & kStateMaximized) && g.maximized) out["maximized"] = *g.maximized;
  if ((flags & kStateFullscreen) && g.fullscreen) out["fullscreen"] = *g.fullscreen;
  if ((flags & kStateDecorations) && g.decorated) out["decorated"] = *g.decorated;
  return out;
}

WindowGeometry geometry_from_json(const json& entry, unsigned flags) {
  WindowGeometry g;
  if (!entry.is_object()) return g;
  auto x = int_member(entry, "x"), y = int_member(entry, "y");
  auto w = int_member(entry, "width"), h = int_member(entry, "height");
  // Position and size are kept only together: both flags set, all four members valid and a
  // positive size, otherwise no normal rectangle.
  if ((flags & kStateSize) && (flags & kStatePosition) && x && y && w && h && *w > 0 && *h > 0) {
    g.normal = Rect{*x, *y, *w, *h};
  }
  if (flags & kStateMaximized) g.maximized = flag_member(entry, "maximized");
  if (flags & kStateFullscreen) g.fullscreen = flag_member(entry, "fullscreen");
  if (flags & kStateDecorations) g.decorated = flag_member(entry, "decorated");
  return g;
}

// The first monitor in order that passes wins. Saved x = 1900, width 800 against a monitor
// spanning 0 to 1920 overlaps by 20 px, under 100, so that monitor is skipped. An accepted
// rectangle keeps its position and only has its size clipped to the monitor's.
std::optional<Rect> fit_to_monitors(const Rect& saved, const std::vector<Rect>& monitors) {
  for (const Rect& m : monitors) {
    int across = overlap(saved.x, saved.x + saved.width, m.x, m.x + m.width);
    int down = overlap(saved.y, saved.y + kTitleBarHeight, m.y, m.y + m.height);
    if (across < std::min(kGrabWidth, saved.width) || down < kGrabHeight) continue;
    Rect placed = saved;
    placed.width = std::min(saved.width, m.width);
    placed.height = std::min(saved.height, m.height);
    return placed;
  }
  return std::nullopt;
}

}  // namespace penlume::shell
