/*
 * Tests that the AI key, sync password and sync secret key live in the keyring through libsecret
 * and never in the settings file. Helpers look items up by attributes, store raw bytes under the
 * app's attributes, and freeze the secrets daemon with SIGSTOP. EmptyKeyring empties the three
 * items around each test. Cases cover storing, deleting, moving plain copies out of the file,
 * keyring precedence, unreadable items, NUL-bearing secrets, and a keyring that stops answering
 * while commands still answer.
 */
#include <chrono>
#include <csignal>
#include <thread>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include "platform/secret_store.h"
#include "empty_keyring.h"
#include "settings_app.h"

namespace penlume {
namespace {
using testing::SettingsApp;

// Looks an item up by its attributes alone, whatever schema stored it.
std::optional<std::string> keyring_item(const std::string& user) {
  // SECRET_SCHEMA_DONT_MATCH_NAME makes the lookup ignore the schema name, so only service and
  // username must match.
  static const SecretSchema any = {"org.example.any",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* error = nullptr;
  gchar* v = secret_password_lookup_sync(&any, nullptr, &error, "service", "Penlume", "username", user.c_str(), nullptr);
  // EXPECT, not ASSERT: ASSERT works only in functions returning void.
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  // No item is reported as nullopt.
  if (!v) return std::nullopt;
  std::string out(v);
  secret_password_free(v);
  return out;
}

using KeyringSecrets = testing::EmptyKeyring;

// The keyring of this test's private bus, stopped (SIGSTOP) until the end of the scope: it keeps
// its name on the bus and answers nothing, as a hung daemon does.
class StoppedKeyring {
 public:
  StoppedKeyring() : pid_(owner_pid()) {
    // Without a pid, nothing is stopped, and stopped() reports false.
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  ~StoppedKeyring() {
    // Resuming at scope end lets later lookups in the same test get answers.
    if (pid_ > 0) kill(pid_, SIGCONT);
  }
  bool stopped() const { return pid_ > 0; }

 private:
  static pid_t owner_pid() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return 0;
    }
    // Asks the bus daemon for the Unix pid of the connection that owns the secrets service name.
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(bus);
    if (!r) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return 0;
    }
    guint32 pid = 0;
    g_variant_get(r, "(u)", &pid);
    g_variant_unref(r);
    return static_cast<pid_t>(pid);
  }
  pid_t pid_;
};

void expect_absent(const std::string& bytes, std::initializer_list<const char*> words) {
  for (const char* w : words) EXPECT_EQ(bytes.find(w), std::string::npos) << "file holds " << w;
}

// The view carries the secrets, and an empty memoryOnlySecrets means each one reached the keyring.
TEST_F(KeyringSecrets, SetSettingsPutsSecretsInTheKeyringAndNeverInTheFile) {
  SettingsApp app;
  app.start();
  json view = app.set({{"ai", {{"apiKey", "sk-live-7f3a"}, {"model", "m1"}}},
                       {"sync", {{"password", "dav-pw-1"}, {"secretKey", "s3-sk-1"}, {"url", "https://dav/"}}}});
  EXPECT_EQ(view["ai"]["apiKey"], "sk-live-7f3a");
  EXPECT_EQ(view["sync"]["password"], "dav-pw-1");
  EXPECT_EQ(view["memoryOnlySecrets"], json::array());
  EXPECT_EQ(keyring_item("ai-api-key"), "sk-live-7f3a");
  EXPECT_EQ(keyring_item("sync-password"), "dav-pw-1");
  EXPECT_EQ(keyring_item("sync-secretKey"), "s3-sk-1");

  std::string bytes = app.file_bytes();
  // Neither the values nor their key names appear in the file.
  expect_absent(bytes, {"sk-live-7f3a", "dav-pw-1", "s3-sk-1", "apiKey", "aiKeyPlain", "password", "secretKey"});
  EXPECT_EQ(app.file_json()["ai"]["model"], "m1");
  EXPECT_EQ(app.file_json()["sync"]["url"], "https://dav/");

  app.restart();
  view = app.view();
  // After a restart, the secrets are read back from the keyring.
  EXPECT_EQ(view["ai"]["apiKey"], "sk-live-7f3a");
  EXPECT_EQ(view["sync"]["secretKey"], "s3-sk-1");
}

TEST_F(KeyringSecrets, EmptyOrNonTextSecretDeletesTheItem) {
  SettingsApp app;
  app.start();
  app.set({{"ai", {{"apiKey", "sk-1"}}}, {"sync", {{"password", "pw-1"}, {"secretKey", "sk-2"}}}});
  // An empty string, a number and null each delete the item, and the view shows "".
  json view = app.set({{"ai", {{"apiKey", ""}}}, {"sync", {{"password", 5}, {"secretKey", nullptr}}}});
  EXPECT_EQ(view["ai"]["apiKey"], "");
  EXPECT_EQ(view["sync"]["password"], "");
  EXPECT_EQ(view["sync"]["secretKey"], "");
  for (const char* user : {"ai-api-key", "sync-password", "sync-secretKey"}) EXPECT_EQ(keyring_item(user), std::nullopt);
  // Deleting again, with nothing there, is no failure.
  EXPECT_EQ(app.set({{"ai", {{"apiKey", ""}}}})["memoryOnlySecrets"], json::array());
}

TEST_F(KeyringSecrets, AiThatIsNotAnObjectLeavesTheKey) {
  SettingsApp app;
  app.start();
  app.set({{"ai", {{"apiKey", "sk-keep"}}}});
  // A non-object ai leaves the stored key alone; once ai is an object again, apiKey reads back
  // from the keyring.
  app.set({{"ai", "none"}});
  EXPECT_EQ(keyring_item("ai-api-key"), "sk-keep");
  app.set({{"ai", {{"model", "m"}}}});
  EXPECT_EQ(app.view()["ai"]["apiKey"], "sk-keep");
}

// Each row is a settings file holding one secret in plain form in one of five places.
struct PlainCopy {
  const char* name;
  const char* file;
  const char* view_ptr;  // where the view shows the secret
  const char* user;      // the keyring item it moves into
  const char* secret;
};

const PlainCopy kPlainCopies[] = {
    {"aiKeyPlain", R"({"aiKeyPlain": "plain-ai-1"})", "/ai/apiKey", "ai-api-key", "plain-ai-1"},
    {"syncSecretsPlain", R"({"syncSecretsPlain": {"password": "plain-pw-2", "secretKey": "plain-sk-2"}})",
     "/sync/password", "sync-password", "plain-pw-2"},
    {"sync.password", R"({"sync": {"password": "plain-pw-3", "url": "u"}})", "/sync/password", "sync-password",
     "plain-pw-3"},
    {"sync.secretKey", R"({"sync": {"secretKey": "plain-sk-4"}})", "/sync/secretKey", "sync-secretKey", "plain-sk-4"},
    {"ai.apiKey", R"({"ai": {"apiKey": "plain-ai-5", "model": "m"}})", "/ai/apiKey", "ai-api-key", "plain-ai-5"},
};

TEST_F(KeyringSecrets, PlainCopiesMoveIntoTheKeyringAndLeaveTheFileAtTheNextSave) {
  for (const auto& c : kPlainCopies) {
    // The cases share one test, so the keyring is emptied by hand before each.
    SetUp();
    SettingsApp app;
    app.write_file(c.file);
    app.start();
    EXPECT_EQ(app.view().at(json::json_pointer(c.view_ptr)), c.secret) << c.name;
    EXPECT_EQ(keyring_item(c.user), c.secret) << c.name;
    // Starting copies the secret into the keyring but leaves the file as it was; the secret leaves
    // the file only at the next save.
    EXPECT_EQ(app.file_bytes(), c.file) << c.name << ": start writes no file";

    app.call("save_session", {{"session", nullptr}});
    expect_absent(app.file_bytes(), {c.secret, "plain-"});
    app.restart();
    EXPECT_EQ(app.view().at(json::json_pointer(c.view_ptr)), c.secret) << c.name;
  }
}

TEST_F(KeyringSecrets, KeyringWinsOverAnOlderPlainCopy) {
  ASSERT_TRUE(secret_write("ai-api-key", "kr-ai"));
  ASSERT_TRUE(secret_write("sync-password", ""));
  SettingsApp app;
  app.write_file(R"({"aiKeyPlain": "old-ai", "syncSecretsPlain": {"password": "old-pw"}})");
  app.start();
  json view = app.view();
  // The keyring item wins over aiKeyPlain.
  EXPECT_EQ(view["ai"]["apiKey"], "kr-ai");
  EXPECT_EQ(view["sync"]["password"], "");  // an item that reads, even empty, is the value
}

// Bytes that are no text, as another program may have stored them under our attributes.
void store_raw_item(const std::string& user, const std::string& bytes) {
  // SECRET_SCHEMA_NONE stores the schema name, but the service and username attributes match the
  // app's items.
  static const SecretSchema schema = {"com.havrin.penlume",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error, "service",
                                    "Penlume", "username", user.c_str(), nullptr);
  secret_value_unref(value);
  ASSERT_EQ(error, nullptr) << error->message;
}

TEST_F(KeyringSecrets, ItemThatIsNotTextCountsAsUnreadable) {
  struct Case {
    const char* user;
    const char* file;
    const char* view_ptr;
    const char* expect;  // the plain fallback, or empty without one
  };
  const Case cases[] = {
      {"ai-api-key", R"({"aiKeyPlain": "plain-ai"})", "/ai/apiKey", "plain-ai"},
      {"sync-password", "{}", "/sync/password", ""},
  };
  for (const auto& c : cases) {
    SetUp();
    // The item holds bytes that are not text, though tagged text/plain.
    store_raw_item(c.user, "sk-\xFF\xFE-1");
    SettingsApp app;
    app.write_file(c.file);
    app.start();
    auto a = app.call("get_settings");
    ASSERT_TRUE(a.ok) << c.user << ": " << a.error;
    // The view falls back to the plain copy in the file, or to "" when there is none.
    EXPECT_EQ(a.value.at(json::json_pointer(c.view_ptr)), c.expect) << c.user;
    // Later saves still succeed despite the unreadable item.
    EXPECT_TRUE(app.call("set_settings", {{"patch", {{"theme", "night"}}}}).ok) << c.user;
  }
}

TEST_F(KeyringSecrets, SecretWithNulStaysInMemoryWhole) {
  SettingsApp app;
  app.start();
  // Nine bytes with a NUL at index 4.
  const std::string key("sk-a\0tail", 9);
  json view = app.set({{"ai", {{"apiKey", key}}}});
  EXPECT_EQ(view["ai"]["apiKey"], key);
  // The key is kept whole in memory and reported as memory-only.
  EXPECT_EQ(view["memoryOnlySecrets"], json({"ai.apiKey"}));
  EXPECT_EQ(keyring_item("ai-api-key"), std::nullopt);  // never kept cut short
  // The file does not hold it either.
  EXPECT_EQ(app.file_bytes().find("sk-a"), std::string::npos);
}

TEST_F(KeyringSecrets, KeyringThatFallsSilentLeavesSecretsInMemoryAndCommandsAnswering) {
  SettingsApp app;
  app.start();
  EXPECT_EQ(app.set({{"ai", {{"apiKey", "sk-before"}}}})["memoryOnlySecrets"], json::array());
  // Lowers the write limit to 300 ms before the keyring stops, so the sets below can give up on
  // the hung store and still answer.
  app.state().settings.with([](Settings& s) { s.store_write_limit = std::chrono::milliseconds(300); });
  {
    StoppedKeyring keyring;
    // With no stopped daemon, the checks below would prove nothing.
    ASSERT_TRUE(keyring.stopped());
    json view = app.set({{"ai", {{"apiKey", "sk-silent"}}}, {"sync", {{"password", "pw-after"}}}});
    EXPECT_EQ(view["ai"]["apiKey"], "sk-silent");
    EXPECT_EQ(view["sync"]["password"], "pw-after");
    // Both secrets from this set stay in memory only.
    EXPECT_EQ(view["memoryOnlySecrets"], json({"ai.apiKey", "sync.password"}));
    view = app.set({{"sync", {{"secretKey", "sk-later"}}}});
    EXPECT_EQ(view["memoryOnlySecrets"], json({"ai.apiKey", "sync.password", "sync.secretKey"}));
    // Reading settings still answers while the keyring is stopped.
    EXPECT_TRUE(app.call("get_settings").ok);
  }
  // The write that was out lands once the keyring answers again; the store, counted silent, was
  // not asked for the others, and the file never held any of them.
  while (keyring_item("ai-api-key") != std::optional<std::string>("sk-silent"))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(keyring_item("sync-password"), std::nullopt);
  EXPECT_EQ(keyring_item("sync-secretKey"), std::nullopt);
  expect_absent(app.file_bytes(), {"sk-before", "sk-silent", "pw-after", "sk-later"});
}

}  // namespace
}  // namespace penlume
