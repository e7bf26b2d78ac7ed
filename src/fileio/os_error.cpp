/*
 * Formats error numbers as text, and throws them in the generic category, whose value
 * os_error_text reads back.
 */
#include "fileio/os_error.h"

#include <cstring>

namespace penlume {

std::string os_error_text(int code) {
  char buf[256];
  // This is the GNU strerror_r, which returns a pointer to the text instead of an error code.
  const char* text = ::strerror_r(code, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::system_error& e) { return os_error_text(e.code().value()); }

void throw_os_error(int code) { throw std::system_error(code, std::generic_category()); }

}  // namespace penlume
