/*
 * Sets GTK's prefer-dark setting from the colour scheme that the desktop portal reports.
 * follow_desktop_color_scheme keeps the ready callback and GTK's current choice in a global
 * Follower, starts a short timeout and asks for the session bus. on_bus subscribes to
 * SettingChanged and then issues one Read, and both the Read reply and every signal pass their
 * value to apply. release runs ready at most once, from whichever comes first: the Read's reply or
 * error, a bus failure, or the timeout.
 */
#include "shell/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <utility>

namespace penlume::shell {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDarkProperty = "gtk-application-prefer-dark-theme";
// The portal's color-scheme values: 1 is dark and 2 is light. Any other value, such as 0 for no
// preference, falls back to gtk_choice.
constexpr guint32 kPreferDark = 1;
constexpr guint32 kPreferLight = 2;
// The page waits this long for a portal that is still starting, then loads as GTK stands.
constexpr guint kFirstAnswerWaitMs = 500;
constexpr int kReadTimeoutMs = 10000;

struct Follower {
  std::function<void()> ready;
  // What GTK chose before the portal spoke: the answer "no preference" returns to it.
  gboolean gtk_choice = FALSE;
};

// Set by follow_desktop_color_scheme and never freed, because the callbacks use it for the life of
// the process.
Follower* follower = nullptr;

void release() {
  // ready is emptied before it runs, so a later release is a no-op. For example, the timeout
  // firing after the Read's reply does nothing.
  if (!follower->ready) return;
  auto ready = std::move(follower->ready);
  follower->ready = nullptr;
  ready();
}

void apply(GVariant* value) {
  // Read wraps the value in one more variant than the signal does.
  GVariant* v = g_variant_ref(value);
  // Unwraps every level of variant nesting, so the Read reply and the signal payload both arrive
  // at the bare uint32.
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(v);
    // For example, scheme 1 gives TRUE, 2 gives FALSE, and 0 gives back whatever GTK had set at
    // start.
    const gboolean dark = scheme == kPreferDark ? TRUE : scheme == kPreferLight ? FALSE : follower->gtk_choice;
    g_object_set(gtk_settings_get_default(), kPreferDarkProperty, dark, nullptr);
  }
  g_variant_unref(v);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                        gpointer) {
  // Signals of any other shape are ignored.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The &s strings borrow from params; the v member comes back as a new reference, which is
  // dropped after apply.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0) apply(value);
  g_variant_unref(value);
}

void on_read(GObject* bus, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  } else {
    g_error_free(error);
  }
  // Runs on error as well, so the page is not held when no portal answers.
  release();
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_error_free(error);
    release();
    return;
  }
  // Subscribed before the first read, so no change falls between the two. The connection stays
  // for the life of the process.
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
  // This can take up to kReadTimeoutMs. An answer that comes after the first wait has released the
  // page still applies.
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, nullptr, on_read, nullptr);
}

}  // namespace

void follow_desktop_color_scheme(std::function<void()> ready) {
  follower = new Follower{std::move(ready), FALSE};
  g_object_get(gtk_settings_get_default(), kPreferDarkProperty, &follower->gtk_choice, nullptr);
  // If the portal has not answered by then, the page loads with GTK's settings as they stand. The
  // lambda captures nothing, so it converts to the C callback.
  g_timeout_add(kFirstAnswerWaitMs, [](gpointer) -> gboolean {
    release();
    return G_SOURCE_REMOVE;
  }, nullptr);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace penlume::shell
