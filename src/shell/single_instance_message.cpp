/*
 * Encodes a second launch as compact JSON and parses it back. A message is accepted only as an
 * object with exactly "args", a non-empty array of strings, and "cwd", a string, where no text
 * holds a NUL.
 */
#include "shell/single_instance_message.h"

#include "main/json.h"
#include "main/json_parse.h"
#include "main/paths.h"

namespace penlume::shell {

std::string encode_launch_message(const SecondLaunch& launch) {
  json msg = {{"args", launch.args}, {"cwd", launch.cwd}};
  // The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing.
  return msg.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<SecondLaunch> parse_launch_message(const std::string& bytes) {
  if (bytes.size() > kMaxLaunchMessage) return std::nullopt;
  JsonParse parsed = parse_json(bytes);
  if (!parsed.value) return std::nullopt;
  const json& msg = *parsed.value;
  // A size of 2 with both keys found rules out any extra key.
  if (!msg.is_object() || msg.size() != 2) return std::nullopt;
  auto args = msg.find("args");
  auto cwd = msg.find("cwd");
  if (args == msg.end() || cwd == msg.end() || !args->is_array() || args->empty() || !cwd->is_string()) {
    return std::nullopt;
  }
  SecondLaunch out;
  for (const auto& a : *args) {
    if (!a.is_string() || has_nul(a.get_ref<const std::string&>())) return std::nullopt;
    out.args.push_back(a.get<std::string>());
  }
  out.cwd = cwd->get<std::string>();
  if (has_nul(out.cwd)) return std::nullopt;
  return out;
}

}  // namespace penlume::shell
