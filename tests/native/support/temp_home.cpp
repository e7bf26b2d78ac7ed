/*
 * Gives each test a private folder, made by mkdtemp under the system temp directory, and points
 * HOME and the three XDG variables at folders inside it. The constructor saves the earlier values
 * first, so the destructor can delete the tree and then put the environment back. write and read
 * move whole files in binary mode, so the bytes pass through unchanged.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace penlume::testing {
namespace fs = std::filesystem;
namespace {

// An unset variable reads as empty here, so restore later unsets it; a variable that held the
// empty string is likewise unset rather than set back to empty.
std::string env_or_empty(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

void restore(const char* n, const std::string& v) {
  if (v.empty()) ::unsetenv(n);
  else ::setenv(n, v.c_str(), 1);
}

}  // namespace

TempHome::TempHome()
    : saved_home_(env_or_empty("HOME")), saved_xdg_config_(env_or_empty("XDG_CONFIG_HOME")),
      saved_xdg_data_(env_or_empty("XDG_DATA_HOME")), saved_xdg_cache_(env_or_empty("XDG_CACHE_HOME")) {
  std::string tmpl = (fs::temp_directory_path() / "penlume-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so tmpl then names the created folder; on failure it
  // throws before any variable is changed.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  fs::create_directories(root_ / "home");
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root_ / "home/.config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root_ / "home/.cache").c_str(), 1);
}

TempHome::~TempHome() {
  std::error_code ec;
  // Owner rights are added first so remove_all can descend into folders a test made unreadable or
  // unwritable; the error_code overloads keep the destructor from throwing.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
  restore("HOME", saved_home_);
  restore("XDG_CONFIG_HOME", saved_xdg_config_);
  restore("XDG_DATA_HOME", saved_xdg_data_);
  restore("XDG_CACHE_HOME", saved_xdg_cache_);
}

fs::path TempHome::write(const std::string& rel, const std::string& bytes) const {
  fs::path p = root_ / rel;
  // Missing parent folders are made first, and an existing file is truncated by the ofstream.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  return p;
}

std::string TempHome::read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace penlume::testing
