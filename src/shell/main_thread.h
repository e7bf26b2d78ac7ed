#pragma once
#include <functional>

namespace penlume::shell {

// Runs `job` on the GLib main thread, after everything posted before it.
void post_main(std::function<void()> job);

}  // namespace penlume::shell
