#pragma once
#include <functional>

namespace penlume::shell {

// Follows the desktop's dark mode as the XDG desktop portal reports it: GTK's
// gtk-application-prefer-dark-theme, which the web view's prefers-color-scheme reads, is set
// from the portal's answer now and again on every change. Without a portal GTK's own settings
// stand. `ready` runs once on the main thread: when the first answer is in, when no portal can
// answer, or after a short wait for a slow one (whose answer then still applies when it comes).
void follow_desktop_color_scheme(std::function<void()> ready);

}  // namespace penlume::shell
