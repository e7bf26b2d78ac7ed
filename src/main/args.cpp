/*
 * Reads a command request's arguments by key and checks each one's type. member finds the value
 * and refuses a bytes payload or a missing key; each typed accessor then throws CommandError when
 * the JSON type differs. Error messages are built in layers: invalid names the key and command,
 * type_mismatch adds what arrived and what was expected, and describe renders that value.
 */
#include "main/args.h"

namespace penlume {
namespace {

// Names a value's JSON type for error text, adding the text of a scalar. For example, true gives
// "boolean `true`", 5 gives "integer `5`", and "a" gives string "a" with the quotes added by dump.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string Args::invalid(const char* key, const std::string& reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + req_.command + "`: " + reason;
}

std::string Args::type_mismatch(const json& got, const char* expected) const {
  return "invalid type: " + describe(got) + ", expected " + expected;
}

// Every accessor except opt_text reaches the value through here, so a bytes payload or a missing
// key fails before any type check.
const json& Args::member(const char* key) const {
  if (req_.raw) {
    throw CommandError(invalid(key, "command " + req_.command + " expected a value for key " + key +
                                        " but the IPC call used a bytes payload"));
  }
  auto it = req_.args.find(key);
  if (it == req_.args.end()) {
    throw CommandError(invalid(key, "command " + req_.command + " missing required key " + key));
  }
  return *it;
}

std::string Args::text(const char* key) const {
  const json& v = member(key);
  if (!v.is_string()) throw CommandError(invalid(key, type_mismatch(v, "a string")));
  return v.get<std::string>();
}

std::optional<std::string> Args::opt_text(const char* key) const {
  // On a bytes payload, member throws the same error the required accessors give; its result is
  // not used.
  if (req_.raw) member(key);
  auto it = req_.args.find(key);
  // A missing key and an explicit null both read as no value.
  if (it == req_.args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw CommandError(invalid(key, type_mismatch(*it, "a string")));
  return it->get<std::string>();
}

double Args::number(const char* key) const {
  const json& v = member(key);
  if (!v.is_number()) throw CommandError(invalid(key, type_mismatch(v, "a number")));
  return v.get<double>();
}

std::uint64_t Args::count(const char* key) const {
  const json& v = member(key);
  // This is 2^53 − 1, the largest integer a double holds exactly. Larger values, negatives and
  // floats such as 3.0 all fail with the same mismatch.
  constexpr std::uint64_t kMostExact = 9007199254740991;
  bool whole = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  if (!whole || v.get<std::uint64_t>() > kMostExact) throw CommandError(invalid(key, type_mismatch(v, "an unsigned integer")));
  return v.get<std::uint64_t>();
}

bool Args::boolean(const char* key) const {
  const json& v = member(key);
  if (!v.is_boolean()) throw CommandError(invalid(key, type_mismatch(v, "a boolean")));
  return v.get<bool>();
}

std::vector<std::string> Args::texts(const char* key) const {
  const json& v = member(key);
  if (!v.is_array()) throw CommandError(invalid(key, type_mismatch(v, "a sequence")));
  std::vector<std::string> out;
  out.reserve(v.size());
  // One non-string element fails the whole list, and nothing partial is returned.
  for (const auto& e : v) {
    if (!e.is_string()) throw CommandError(invalid(key, type_mismatch(e, "a string")));
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Any JSON type passes here; only the key's presence is checked.
const json& Args::value(const char* key) const { return member(key); }

const json& Args::object(const char* key) const {
  const json& v = member(key);
  if (!v.is_object()) throw CommandError(invalid(key, type_mismatch(v, "a map")));
  return v;
}

const json& Args::array(const char* key) const {
  const json& v = member(key);
  if (!v.is_array()) throw CommandError(invalid(key, type_mismatch(v, "a sequence")));
  return v;
}

}  // namespace penlume
