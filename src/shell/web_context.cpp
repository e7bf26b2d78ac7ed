#include "shell/web_context.h"

namespace penlume::shell {
namespace {

// Measured under Xvfb: the web process holds about 300 MB (RSS) while typing in a 200 KB document
// and peaks near 420 MB while it loads. Pressure below that would collect on every poll and slow
// the typing; these levels act only on what a large document or conversion leaves behind.
constexpr guint kMemoryLimitMb = 1024;
constexpr double kConservative = 0.4;
constexpr double kStrict = 0.6;
constexpr double kPollSeconds = 10;

}  // namespace

WebKitWebContext* new_web_context() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kConservative);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kStrict);
  // Never past the limit: a killed web process would take the unsaved text with it.
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kPollSeconds);
  auto* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return ctx;
}

}  // namespace penlume::shell
