// Prints the monotonic time in nanoseconds at which the first top-level window is mapped on the
// display, then exits: start-up is measured by the window's map, not by polling for it.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  std::puts("watching");
  std::fflush(stdout);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapNotify && !e.xmap.override_redirect) {
      auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      std::fflush(stdout);
      break;
    }
  }
  XCloseDisplay(d);
  return 0;
}
