#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include "platform/utf8.h"

namespace penlume {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.havrin.penlume",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

constexpr const char* kService = "Penlume";

// The error's text is never passed on: it is only told apart from "no item".
bool failed(GError* error) {
  if (!error) return false;
  g_error_free(error);
  return true;
}

}  // namespace

std::optional<std::string> secret_read(const std::string& user) {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", kService, "username",
                                             user.c_str(), nullptr);
  if (failed(error) || !found) return std::nullopt;
  std::string value(found);
  secret_password_free(found);
  // Another program may have stored bytes that are no text; they could never be shown or
  // answered as JSON, so they count as unreadable.
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

bool secret_write(const std::string& user, const std::string& secret) {
  // The service takes C strings: a secret cut at a NUL would be a wrong secret.
  if (secret.find('\0') != std::string::npos) return false;
  GError* error = nullptr;
  std::string label = std::string(kService) + " " + user;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                           nullptr, &error, "service", kService, "username", user.c_str(), nullptr);
  return !failed(error) && ok;
}

bool secret_erase(const std::string& user) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", kService, "username", user.c_str(), nullptr);
  return !failed(error);
}

}  // namespace penlume
