#pragma once
#include <optional>
#include <string>

namespace penlume {

// The desktop's Secret Service (libsecret), one item per user name under the service
// "Penlume". Calls are synchronous; none of them reports the secret itself anywhere.

// The stored secret; nothing when there is no item, no service answers or it is not UTF-8.
std::optional<std::string> secret_read(const std::string& user);
// True when the service kept the secret in its default collection.
bool secret_write(const std::string& user, const std::string& secret);
// True when the service answered, whether or not an item existed.
bool secret_erase(const std::string& user);

}  // namespace penlume
