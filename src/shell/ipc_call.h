#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "main/request.h"

namespace penlume::shell {

// The command name of an ipc:// path: percent escapes decoded, a NUL among them kept.
std::string command_name_of(std::string_view path);
// The name as a rejection text quotes it: a NUL written as \0, so nothing after it is lost.
std::string shown_name(const std::string& name);

// Puts a header as a call carries it into the request's headers: the name in lower case; the
// key, which only the intake checks, left out.
void add_request_header(std::map<std::string, std::string>& headers, std::string name, std::string value);

// Fills the request's arguments from its body: a JSON object (nesting limited) for a JSON
// or untyped body, the bytes themselves otherwise. The rejection text when it cannot be read.
std::optional<std::string> read_arguments(Request& request, RawBytes body);

}  // namespace penlume::shell
