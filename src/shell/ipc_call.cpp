#include "shell/ipc_call.h"

#include "main/json_parse.h"

namespace penlume::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string command_name_of(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return out;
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

std::optional<std::string> read_arguments(Request& request, std::string body) {
  auto type = request.headers.find("content-type");
  bool json_body =
      type == request.headers.end() || type->second.empty() || type->second.rfind("application/json", 0) == 0;
  if (!json_body) {
    request.raw = true;
    request.bytes = std::move(body);
    return std::nullopt;
  }
  if (body.empty()) {
    request.args = json::object();
    return std::nullopt;
  }
  JsonParse parsed = parse_json(body);
  std::string why;
  if (!parsed.value) why = "the body is not readable JSON (" + parsed.error + ")";
  else if (!parsed.value->is_object()) why = "the body is not a JSON object";
  if (!why.empty()) return "invalid args for command `" + shown_name(request.command) + "`: " + why;
  request.args = std::move(*parsed.value);
  request.repeated_keys = std::move(parsed.repeated_key_objects);
  return std::nullopt;
}

}  // namespace penlume::shell
