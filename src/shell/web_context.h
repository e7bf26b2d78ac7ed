#pragma once
#include <webkit2/webkit2.h>

namespace penlume::shell {

// The one web context, with a memory limit for its web process: past fractions of it WebKit
// collects garbage and returns freed memory to the system, instead of keeping the peak of the
// last large conversion for as long as the window lives.
WebKitWebContext* new_web_context();

}  // namespace penlume::shell
