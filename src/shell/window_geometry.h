#pragma once
#include <optional>
#include <vector>

#include "main/json.h"

namespace penlume::shell {

// Which window properties are restored and saved, as one flag word.
enum WindowStateFlag : unsigned {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
  kStateVisible = 8,
  kStateDecorations = 16,
  kStateFullscreen = 32,
};
// Everything but visibility: the window always starts hidden and the page shows it.
constexpr unsigned kTrackedState = kStateSize | kStatePosition | kStateMaximized | kStateDecorations | kStateFullscreen;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The geometry of a window as remembered: the unmaximised size and position, and the modes.
struct WindowGeometry {
  std::optional<Rect> normal;  // only with both size and position
  std::optional<bool> maximized, fullscreen, decorated;
};

// The properties of `g` named by `flags`; nothing for the properties that are not.
json geometry_to_json(const WindowGeometry& g, unsigned flags);
// Reads what a saved entry holds; members of the wrong type count as missing.
WindowGeometry geometry_from_json(const json& entry, unsigned flags);

// The place a remembered window goes on the monitors there are now: kept when its title bar
// lies on a monitor (shrunk to that monitor when larger), otherwise nothing, and the window
// keeps its configured size, centred.
std::optional<Rect> fit_to_monitors(const Rect& saved, const std::vector<Rect>& monitors);

}  // namespace penlume::shell
