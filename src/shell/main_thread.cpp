/*
 * Queues a job as a one-shot idle source at default priority; GLib's destroy notify frees the heap
 * copy after it runs.
 */
#include "shell/main_thread.h"

#include <glib.h>

namespace penlume::shell {

void post_main(std::function<void()> job) {
  auto* heap = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace penlume::shell
