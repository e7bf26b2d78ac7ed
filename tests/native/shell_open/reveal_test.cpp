/*
 * Tests reveal_in_folder against a fake org.freedesktop.FileManager1 service on a private bus made
 * by GTestDBus. FakeFileManager runs its own GLib main context on a thread: it connects, exports
 * ShowItems and requests the well-known name, and only then lets the constructor return, so the
 * call under test finds the name owned. Each ShowItems call appends its URIs under a mutex that
 * shown() also takes. The destructor quits the loop from inside its context and joins the thread.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/opener.h"
#include "support/temp_home.h"

namespace penlume {
namespace {

// Introspection data for ShowItems: an array of URIs and a startup id in, nothing out.
constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// A file manager of the test's own on a private session bus: it notes what it is asked to show.
class FakeFileManager {
 public:
  explicit FakeFileManager(const char* address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex ready_m;
    // The predicate on up below also covers a notify sent before wait() begins.
    std::unique_lock<std::mutex> wait(ready_m);
    std::condition_variable ready;
    bool up = false;
    // The locals captured by reference are used only before the ready notice, while the
    // constructor still waits; the address is copied because the thread runs on past the
    // constructor.
    thread_ = std::thread([&, addr = std::string(address)] {
      // Making the new context this thread's default makes the connection deliver method calls to
      // the loop run below.
      g_main_context_push_thread_default(context_);
      // MESSAGE_BUS_CONNECTION makes the connection register with the bus, which it needs before
      // it can own a name.
      conn_ = g_dbus_connection_new_for_address_sync(
          addr.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
      // static so the table outlives the registration; the handler reaches the fake through the
      // user data pointer passed as this.
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
             GDBusMethodInvocation* call, gpointer self) {
            const char** uris = nullptr;
            const char* startup = nullptr;
            // ^a&s gives a newly allocated array of strings borrowed from params, hence g_free on
            // the array alone.
            g_variant_get(params, "(^a&s&s)", &uris, &startup);
            auto* fm = static_cast<FakeFileManager*>(self);
            std::lock_guard<std::mutex> l(fm->m_);
            for (const char** u = uris; u && *u; ++u) fm->shown_.push_back(*u);
            g_free(uris);
            // A null reply value matches the method's empty list of out arguments.
            g_dbus_method_invocation_return_value(call, nullptr);
          },
          nullptr, nullptr, {}};
      g_dbus_connection_register_object(conn_, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      g_dbus_node_info_unref(node);
      // RequestName with no flags; the reply is not inspected, only freed when there is one.
      GVariant* owned = g_dbus_connection_call_sync(
          conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
          nullptr);
      if (owned) g_variant_unref(owned);
      {
        std::lock_guard<std::mutex> l(ready_m);
        up = true;
      }
      ready.notify_all();
      g_main_loop_run(loop_);
      // The connection is released on the thread that made it, after the loop has stopped.
      g_object_unref(conn_);
      g_main_context_pop_thread_default(context_);
    });
    ready.wait(wait, [&] { return up; });
  }
  ~FakeFileManager() {
    // g_main_context_invoke runs the quit in the loop's own context, on the fake's thread.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return gboolean(G_SOURCE_REMOVE);
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  std::vector<std::string> shown() {
    std::lock_guard<std::mutex> l(m_);
    return shown_;
  }

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* conn_ = nullptr;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> shown_;
};

TEST(ShowInFolder, AsksTheFileManagerToShowTheItemSelected) {
  testing::TempHome home;
  // Should the call not reach the fake, the fallback must find no real handler on the machine.
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string saved_dirs = dirs ? dirs : "";
  ::setenv("XDG_DATA_DIRS", home.path("no-apps").c_str(), 1);
  auto file = home.write("dir/笔记 1.md", "x");
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);  // points DBUS_SESSION_BUS_ADDRESS at the private bus
  {
    FakeFileManager fm(g_test_dbus_get_bus_address(bus));
    // A missing file answers false.
    EXPECT_FALSE(reveal_in_folder(home.path("dir/missing.md").string()));
    EXPECT_TRUE(reveal_in_folder(file.string()));
    GFile* f = g_file_new_for_path(file.c_str());
    char* uri = g_file_get_uri(f);
    // The fake must receive exactly one URI, the file's, built here the same way GIO builds it
    // from the path.
    EXPECT_EQ(fm.shown(), std::vector<std::string>{uri});
    g_free(uri);
    g_object_unref(f);
  }
  // The braces above destroy the fake before the bus is taken down.
  g_test_dbus_down(bus);
  g_object_unref(bus);
  // Restores XDG_DATA_DIRS, unsetting it when it had no value before.
  if (dirs) ::setenv("XDG_DATA_DIRS", saved_dirs.c_str(), 1);
  else ::unsetenv("XDG_DATA_DIRS");
}

}  // namespace
}  // namespace penlume
