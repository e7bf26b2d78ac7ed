#pragma once
#include <webkit2/webkit2.h>

namespace penlume::shell {

// Points the web process at the extension built beside the program, before any view exists.
// Without it the page falls back to the ipc scheme for every call.
void load_page_extension(WebKitWebContext* context);

}  // namespace penlume::shell
