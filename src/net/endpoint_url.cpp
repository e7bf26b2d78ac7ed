/*
 * Joins a typed base address to a path after trimming surrounding Unicode space and trailing
 * slashes.
 */
#include "net/endpoint_url.h"

#include "net/unicode_space.h"

namespace penlume::net {

std::string endpoint_url(std::string_view base, std::string_view path) {
  std::string_view b = trim_unicode_space(base);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  std::string out(b);
  out += path;
  return out;
}

}  // namespace penlume::net
