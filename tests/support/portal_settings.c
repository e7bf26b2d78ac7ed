// A stand-in for the desktop portal's Settings interface on a test's private bus. It answers
// org.freedesktop.appearance color-scheme with the number given as its argument (Read wraps the
// value in one more variant, as the portal does); each line on its standard input ("0", "1" or
// "2") changes the value and announces it with SettingChanged. Prints "ready" once it owns the
// portal's name and "changed" after each announcement.
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// These names must match those the editor looks up on the bus, or it would never reach this
// process.
#define PORTAL_NAME "org.freedesktop.portal.Desktop"
#define PORTAL_PATH "/org/freedesktop/portal/desktop"
#define SETTINGS_IFACE "org.freedesktop.portal.Settings"
#define APPEARANCE "org.freedesktop.appearance"
#define COLOR_SCHEME "color-scheme"

// Declares Read and ReadOne, each taking a namespace and a key and returning one variant, plus the
// SettingChanged signal. main registers the first interface of this XML.
static const char* introspection =
    "<node><interface name='" SETTINGS_IFACE "'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// scheme holds the current value, set by main and replaced by each stdin line. bus is also used by
// on_stdin to emit the signal, and loop by on_stdin to quit.
static guint32 scheme;
static GDBusConnection* bus;
static GMainLoop* loop;

static void on_call(GDBusConnection* c, const char* sender, const char* path, const char* iface, const char* method,
                    GVariant* params, GDBusMethodInvocation* call, gpointer data) {
  (void)c; (void)sender; (void)path; (void)iface; (void)data;
  const char* ns = NULL;
  const char* key = NULL;
  // &s borrows the strings from params, so ns and key are not freed here.
  g_variant_get(params, "(&s&s)", &ns, &key);
  // Any pair other than appearance and color-scheme gets the NotFound D-Bus error and no value.
  if (strcmp(ns, APPEARANCE) != 0 || strcmp(key, COLOR_SCHEME) != 0) {
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(scheme);
  // ReadOne returns the bare uint32 inside the reply's v.
  if (strcmp(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
}

static gboolean on_stdin(GIOChannel* in, GIOCondition cond, gpointer data) {
  (void)cond; (void)data;
  gchar* line = NULL;
  // Any status but NORMAL, end of input included, quits the loop, so closing stdin ends the
  // process.
  if (g_io_channel_read_line(in, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  // strtoul stops at the newline, and a line that is not a number sets 0.
  scheme = (guint32)strtoul(line, NULL, 10);
  g_free(line);
  // A NULL destination broadcasts the signal, whose value is the bare uint32, unlike a Read reply.
  g_dbus_connection_emit_signal(bus, NULL, PORTAL_PATH, SETTINGS_IFACE, "SettingChanged",
                                g_variant_new("(ssv)", APPEARANCE, COLOR_SCHEME, g_variant_new_uint32(scheme)), NULL);
  // Flushing first means the signal has left the connection before a reader sees "changed".
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  printf("changed\n");
  fflush(stdout);
  return G_SOURCE_CONTINUE;
}

static void on_name(GDBusConnection* c, const char* name, gpointer data) {
  (void)c; (void)name; (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_name_lost(GDBusConnection* c, const char* name, gpointer data) {
  (void)c; (void)name; (void)data;
  fprintf(stderr, "could not own %s\n", PORTAL_NAME);
  exit(1);
}

int main(int argc, char** argv) {
  // With no argument the scheme starts at 0.
  scheme = argc > 1 ? (guint32)strtoul(argv[1], NULL, 10) : 0;
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, NULL);
  // Only method calls are handled, with no property getters or setters.
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  // The object is registered before the name is owned, so a call arriving the moment "ready"
  // prints finds it.
  g_dbus_connection_register_object(bus, PORTAL_PATH, node->interfaces[0], &vtable, NULL, NULL, NULL);
  g_bus_own_name_on_connection(bus, PORTAL_NAME, G_BUS_NAME_OWNER_FLAGS_NONE, on_name, on_name_lost, NULL, NULL);
  GIOChannel* in = g_io_channel_unix_new(0);
  // G_IO_HUP is watched as well, so a closed stdin also reaches on_stdin, which then quits.
  g_io_add_watch(in, G_IO_IN | G_IO_HUP, on_stdin, NULL);
  loop = g_main_loop_new(NULL, FALSE);
  g_main_loop_run(loop);
  return 0;
}
