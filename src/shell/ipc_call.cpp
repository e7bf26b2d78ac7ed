#include "shell/ipc_call.h"

#include <cctype>

#include "main/json_parse.h"
#include "main/paths.h"
#include "shell/ipc_key.h"

namespace penlume::shell {

std::string command_name_of(std::string_view path) {
  // Only one slash goes: "//save" gives "/save".
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return percent_decode(path);
}

std::string shown_name(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\0') out += "\\0";
    else out += c;
  }
  return out;
}

void add_request_header(std::map<std::string, std::string>& headers, std::string name, std::string value) {
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name != kIpcKeyHeader) headers[std::move(name)] = std::move(value);
}

std::optional<std::string> read_arguments(Request& request, RawBytes body) {
  auto type = request.headers.find("content-type");
  // A prefix test, so "application/json; charset=utf-8" counts as JSON, as do an absent or empty
  // type.
  bool json_body =
      type == request.headers.end() || type->second.empty() || type->second.rfind("application/json", 0) == 0;
  if (!json_body) {
    request.raw = true;
    request.bytes = std::move(body);
    return std::nullopt;
  }
  if (body.view().empty()) {
    // An empty JSON body means no arguments, an empty object.
    request.args = json::object();
    return std::nullopt;
  }
  JsonParse parsed = parse_json(body.view());
  std::string why;
  if (!parsed.value) why = "the body is not readable JSON (" + parsed.error + ")";
  else if (!parsed.value->is_object()) why = "the body is not a JSON object";
  if (!why.empty()) return "invalid args for command `" + shown_name(request.command) + "`: " + why;
  request.args = std::move(*parsed.value);
  request.repeated_keys = std::move(parsed.repeated_key_objects);
  return std::nullopt;
}

}  // namespace penlume::shell
