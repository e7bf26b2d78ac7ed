/*
 * Registers platform_info, which answers with the host name, the platform "linux" and a title bar
 * height of 36. The host name comes from environment variables and, failing those, from
 * /etc/hostname.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "main/command_groups.h"
#include "platform/utf8.h"

namespace penlume {
namespace {

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  // A variable that is unset, empty or not UTF-8 counts as absent.
  return v && *v && is_valid_utf8(v) ? std::string(v) : std::string();
}

std::string trimmed(std::string s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  // Text that is all whitespace trims to empty.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string hostname() {
  // The variables are tried in order before the file. A missing file gives an empty name.
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    std::string v = env_text(name);
    if (!v.empty()) return v;
  }
  std::ifstream in("/etc/hostname");
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  return utf8_lossy(trimmed(ss.str()));
}

}  // namespace

void register_platform_info(CommandTable& t) {
  t.add("platform_info", Shape::Inline, [](Call&) {
    return Reply::of(json{{"hostname", hostname()}, {"platform", "linux"}, {"titlebarHeight", 36}});
  });
}

}  // namespace penlume
