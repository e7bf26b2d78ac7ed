#include "settings/secrets.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/secret_store.h"

namespace penlume {
namespace {

constexpr const char* kAiUser = "ai-api-key";
constexpr std::array<const char*, 2> kSyncNames = {"password", "secretKey"};

std::string sync_user(const std::string& name) { return "sync-" + name; }

const json* find_place(const json& values, const char* key, const char* member) {
  auto it = values.find(key);
  if (it == values.end()) return nullptr;
  if (!member) return &*it;
  if (!it->is_object()) return nullptr;
  auto m = it->find(member);
  return m == it->end() ? nullptr : &*m;
}

std::optional<std::string> text_at(const json& values, const char* key, const char* member = nullptr) {
  const json* v = find_place(values, key, member);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

void erase_place(json& values, const char* key, const char* member = nullptr) {
  if (!member) {
    values.erase(key);
    return;
  }
  auto it = values.find(key);
  if (it != values.end() && it->is_object()) it->erase(member);
}

// A plain copy goes once the store holds the value or the value replaces it. One that equals
// a value the store refused stays: it is the user's only lasting copy, and we never write it.
void drop_plain_copy(json& values, const std::string& value, bool stored, const char* key,
                     const char* member = nullptr) {
  if (!find_place(values, key, member)) return;
  auto plain = text_at(values, key, member);
  if (!stored && plain && *plain == value) return;
  erase_place(values, key, member);
}

std::string text_or_empty(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// The settings view names what the store refused, so the page can say it lives in memory only.
void note_store(Settings& s, const std::string& name, const std::string& value, bool stored) {
  auto& list = s.memory_only_secrets;
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
  if (!stored && !value.empty()) list.push_back(name);
}

// An empty value deletes the item; a deletion with nothing to delete is no failure.
bool store_secret(const std::string& user, const std::string& value) {
  return value.empty() ? secret_erase(user) : secret_write(user, value);
}

}  // namespace

bool store_sync_secret(Settings& s, const std::string& name, const std::string& value) {
  s.sync_secrets[name] = value;
  bool stored = store_secret(sync_user(name), value);
  drop_plain_copy(s.values, value, stored, "syncSecretsPlain", name.c_str());
  return stored;
}

void load_secrets_at_start(Settings& s) {
  json& v = s.values;

  bool ai_from_plain = false;
  auto kept = secret_read(kAiUser);
  if (kept && !kept->empty()) {
    s.ai_key = *kept;
  } else if (auto plain = text_at(v, "aiKeyPlain")) {
    s.ai_key = *plain;
    ai_from_plain = true;
  } else {
    s.ai_key.clear();
  }

  std::vector<std::string> sync_from_plain;
  for (const char* name : kSyncNames) {
    if (auto stored = secret_read(sync_user(name))) {
      s.sync_secrets[name] = *stored;
    } else if (auto plain = text_at(v, "syncSecretsPlain", name)) {
      s.sync_secrets[name] = *plain;
      sync_from_plain.push_back(name);
    } else {
      s.sync_secrets[name] = "";
    }
  }

  if (ai_from_plain && !s.ai_key.empty() && secret_write(kAiUser, s.ai_key)) erase_place(v, "aiKeyPlain");
  for (const auto& name : sync_from_plain) {
    std::string value = s.sync_secrets[name].get<std::string>();
    if (!value.empty() && secret_write(sync_user(name), value)) erase_place(v, "syncSecretsPlain", name.c_str());
  }

  for (const char* name : kSyncNames) {
    auto plain = text_at(v, "sync", name);
    if (plain && !plain->empty() && store_sync_secret(s, name, *plain)) erase_place(v, "sync", name);
  }
  // A key written inside "ai" by hand is a plain copy too.
  if (auto plain = text_at(v, "ai", "apiKey"); plain && !plain->empty()) {
    s.ai_key = *plain;
    if (store_secret(kAiUser, *plain)) erase_place(v, "ai", "apiKey");
  }
}

void take_secrets_from_patch(Settings& s, json& patch) {
  auto ai = patch.find("ai");
  if (ai != patch.end() && ai->is_object() && ai->contains("apiKey")) {
    std::string key = text_or_empty((*ai)["apiKey"]);
    ai->erase("apiKey");
    s.ai_key = key;
    bool stored = store_secret(kAiUser, key);
    drop_plain_copy(s.values, key, stored, "aiKeyPlain");
    drop_plain_copy(s.values, key, stored, "ai", "apiKey");
    note_store(s, "ai.apiKey", key, stored);
  }

  auto sync = patch.find("sync");
  if (sync == patch.end() || !sync->is_object()) return;
  for (const char* name : kSyncNames) {
    auto member = sync->find(name);
    if (member == sync->end()) continue;
    std::string value = text_or_empty(*member);
    sync->erase(member);
    bool stored = store_sync_secret(s, name, value);
    drop_plain_copy(s.values, value, stored, "sync", name);
    note_store(s, std::string("sync.") + name, value, stored);
  }
}

}  // namespace penlume
