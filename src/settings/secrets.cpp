#include "settings/secrets.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/secret_store.h"
#include "settings/store_call.h"

namespace penlume {
namespace {

constexpr const char* kAiName = "ai.apiKey";
constexpr const char* kAiUser = "ai-api-key";
constexpr std::array<const char*, 2> kSyncNames = {"password", "secretKey"};

constexpr std::string_view kSyncPrefix = "sync.";

std::string sync_user(const std::string& name) { return "sync-" + name; }
std::string sync_view_name(const std::string& name) { return std::string(kSyncPrefix) + name; }
std::string sync_name_of(const std::string& view_name) { return view_name.substr(kSyncPrefix.size()); }

// The store's user name of a secret named as the view names it.
std::string user_of(const std::string& view_name) {
  return view_name == kAiName ? kAiUser : sync_user(sync_name_of(view_name));
}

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

// An empty value deletes the item; a deletion with nothing to delete is no failure. None: the
// store did not answer within the limit.
std::optional<bool> write_to_store(const std::string& user, const std::string& value,
                                   std::chrono::milliseconds limit) {
  return answer_within<bool>([user, value] { return value.empty() ? secret_erase(user) : secret_write(user, value); },
                             limit);
}

// While the start's reads are out the store is not asked: it may never answer, and the
// command thread would wait with it. The load writes such a secret once the store has answered.
// A store that falls silent later is not asked again: the secret lives in memory, as when the
// store refuses it.
bool store_secret(Settings& s, const std::string& user, const std::string& value) {
  if (s.store_unanswered || s.secrets_loading) return false;
  std::optional<bool> stored = write_to_store(user, value, s.store_write_limit);
  if (!stored) s.store_unanswered = true;
  return stored.value_or(false);
}

bool set_while_loading(const Settings& s, const std::string& name) {
  const auto& set = s.secrets_set_while_loading;
  return std::find(set.begin(), set.end(), name) != set.end();
}

// The load's answer, when it comes, must not replace what the user set meanwhile.
void note_set(Settings& s, const std::string& name) {
  if (s.secrets_loading && !set_while_loading(s, name)) s.secrets_set_while_loading.push_back(name);
}

// Whether the store kept it is known only after the load: until then nothing is noted.
void note_stored(Settings& s, const std::string& name, const std::string& value, bool stored) {
  if (!s.secrets_loading) note_store(s, name, value, stored);
}

std::string secret_in_memory(const Settings& s, const std::string& view_name) {
  if (view_name == kAiName) return s.ai_key;
  return text_or_empty(s.sync_secrets.value(sync_name_of(view_name), json()));
}

bool store_sync_secret(Settings& s, const std::string& name, const std::string& value) {
  s.sync_secrets[name] = value;
  note_set(s, sync_view_name(name));
  bool stored = store_secret(s, sync_user(name), value);
  drop_plain_copy(s.values, value, stored, "syncSecretsPlain", name.c_str());
  return stored;
}

void add_place(StoreWrite& move, const char* key, const char* member = nullptr) {
  move.places.emplace_back(key, member ? member : "");
}

// A secret set while the store was read, with the plain copies left that hold the same value.
StoreWrite user_write(const Settings& s, const std::string& name) {
  StoreWrite write{name, secret_in_memory(s, name), {}, true};
  auto add_if_there = [&](const char* key, const char* member) {
    if (find_place(s.values, key, member)) add_place(write, key, member);
  };
  if (name == kAiName) {
    add_if_there("aiKeyPlain", nullptr);
    add_if_there("ai", "apiKey");
  } else {
    std::string member = sync_name_of(name);
    add_if_there("syncSecretsPlain", member.c_str());
    add_if_there("sync", member.c_str());
  }
  return write;
}

// The store's non-empty key, else `aiKeyPlain`; a key written inside "ai" by hand wins over both.
std::optional<StoreWrite> take_ai_key(Settings& s, const std::optional<std::string>& stored) {
  json& v = s.values;
  StoreWrite move{kAiName, "", {}};
  if (stored && !stored->empty()) {
    move.value = *stored;
  } else if (auto plain = text_at(v, "aiKeyPlain")) {
    move.value = *plain;
    add_place(move, "aiKeyPlain");
  }
  if (auto plain = text_at(v, "ai", "apiKey"); plain && !plain->empty()) {
    move.value = *plain;
    add_place(move, "ai", "apiKey");
  }
  s.ai_key = move.value;
  if (move.places.empty() || move.value.empty()) return std::nullopt;
  return move;
}

// An item that reads, even empty, is the value; else the `syncSecretsPlain` member. One written
// inside "sync" by hand wins over both, and a `syncSecretsPlain` copy that differs from it goes.
std::optional<StoreWrite> take_sync_secret(Settings& s, const std::string& name,
                                          const std::optional<std::string>& stored) {
  json& v = s.values;
  StoreWrite move{sync_view_name(name), "", {}};
  auto kept_plain = text_at(v, "syncSecretsPlain", name.c_str());
  if (stored) {
    move.value = *stored;
  } else if (kept_plain) {
    move.value = *kept_plain;
    add_place(move, "syncSecretsPlain", name.c_str());
  }
  if (auto plain = text_at(v, "sync", name.c_str()); plain && !plain->empty()) {
    move.value = *plain;
    move.places.clear();
    add_place(move, "sync", name.c_str());
    if (find_place(v, "syncSecretsPlain", name.c_str())) {
      if (kept_plain == plain) add_place(move, "syncSecretsPlain", name.c_str());
      else erase_place(v, "syncSecretsPlain", name.c_str());
    }
  }
  s.sync_secrets[name] = move.value;
  if (move.places.empty() || move.value.empty()) return std::nullopt;
  return move;
}

}  // namespace

StoredSecrets read_stored_secrets(const SecretReader& read) {
  StoredSecrets out;
  out.ai = read(kAiUser);
  for (const char* name : kSyncNames) out.sync[name] = read(sync_user(name));
  return out;
}

std::vector<StoreWrite> take_stored_secrets(Settings& s, const std::optional<StoredSecrets>& answer) {
  // Silent means failed: the plain copies stay, and later secrets live in memory.
  if (!answer) s.store_unanswered = true;
  const StoredSecrets stored = answer.value_or(StoredSecrets{});
  std::vector<StoreWrite> moves;
  if (!set_while_loading(s, kAiName)) {
    if (auto move = take_ai_key(s, stored.ai)) moves.push_back(std::move(*move));
  }
  for (const char* name : kSyncNames) {
    if (set_while_loading(s, sync_view_name(name))) continue;
    auto it = stored.sync.find(name);
    if (auto move = take_sync_secret(s, name, it == stored.sync.end() ? std::nullopt : it->second))
      moves.push_back(std::move(*move));
  }
  for (const auto& name : s.secrets_set_while_loading) {
    if (answer) moves.push_back(user_write(s, name));
    else note_store(s, name, secret_in_memory(s, name), false);
  }
  if (!answer) moves.clear();
  s.secrets_loading = false;
  s.secrets_set_while_loading.clear();
  return moves;
}

void write_after_load(Guarded<Settings>& settings, const std::vector<StoreWrite>& writes) {
  for (const auto& move : writes) {
    std::string user = user_of(move.name);
    auto limit = settings.with([](Settings& s) -> std::optional<std::chrono::milliseconds> {
      if (s.store_unanswered) return std::nullopt;
      return s.store_write_limit;
    });
    std::optional<bool> answer = limit ? write_to_store(user, move.value, *limit) : std::nullopt;
    bool stored = answer.value_or(false);
    settings.with([&](Settings& s) {
      if (!answer) s.store_unanswered = true;
      std::string now = secret_in_memory(s, move.name);
      if (now != move.value) {
        // The user's write may have reached the store first: it is written again, last.
        store_secret(s, user, now);
        return;
      }
      if (move.set_by_user) note_store(s, move.name, move.value, stored);
      if (!stored) return;
      for (const auto& [key, member] : move.places) erase_place(s.values, key.c_str(), member.empty() ? nullptr : member.c_str());
    });
  }
}

void take_secrets_from_patch(Settings& s, json& patch) {
  auto ai = patch.find("ai");
  if (ai != patch.end() && ai->is_object() && ai->contains("apiKey")) {
    std::string key = text_or_empty((*ai)["apiKey"]);
    ai->erase("apiKey");
    s.ai_key = key;
    note_set(s, kAiName);
    bool stored = store_secret(s, kAiUser, key);
    drop_plain_copy(s.values, key, stored, "aiKeyPlain");
    drop_plain_copy(s.values, key, stored, "ai", "apiKey");
    note_stored(s, kAiName, key, stored);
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
    note_stored(s, sync_view_name(name), value, stored);
  }
}

}  // namespace penlume
