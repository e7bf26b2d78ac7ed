#include "shell/web_context.h"

namespace penlume::shell {
namespace {

constexpr guint kMemoryLimitMb = 256;
constexpr double kConservative = 0.5;
constexpr double kStrict = 0.75;
constexpr double kPollSeconds = 5;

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
