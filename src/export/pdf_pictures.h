#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace penlume {

// `html` with the pictures that `inline_images` would embed shown from their files' asset
// addresses instead: the print reads the same bytes, and the page parses a short address in
// place of megabytes of data. Pictures of the same bytes share the first one's address, so the
// printed file holds one copy of them, as it does of equal data. A picture whose file cannot be
// read stays as it was.
std::string pictures_by_address(std::string_view html, const std::optional<std::string>& doc_path);

}  // namespace penlume
