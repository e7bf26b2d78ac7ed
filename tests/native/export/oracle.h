#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

namespace penlume::testing {

// The standard Base64 of a file as coreutils writes it.
inline std::string base64_of(const std::filesystem::path& file) {
  std::string cmd = "base64 -w0 '" + file.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace penlume::testing
