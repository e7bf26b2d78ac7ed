#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/request.h"

namespace penlume {

// Decodes a request's named arguments. Every failure throws CommandError with the
// shell's invalid-argument text, before any command body has run.
class Args {
 public:
  explicit Args(const Request& r) : req_(r) {}

  std::string text(const char* key) const;
  std::optional<std::string> opt_text(const char* key) const;
  double number(const char* key) const;
  // A whole number from 0 to 2^53 - 1, as the page writes counts, sizes and tickets.
  std::uint64_t count(const char* key) const;
  bool boolean(const char* key) const;
  std::vector<std::string> texts(const char* key) const;
  const json& value(const char* key) const;  // any JSON value, null included
  const json& object(const char* key) const;
  const json& array(const char* key) const;

  // For record decoders: the text a failure of `key` rejects with.
  std::string invalid(const char* key, const std::string& reason) const;
  std::string type_mismatch(const json& got, const char* expected) const;

 private:
  const json& member(const char* key) const;
  const Request& req_;
};

}  // namespace penlume
