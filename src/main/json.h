#pragma once
#include <nlohmann/json.hpp>

namespace penlume {
// std::map-backed objects: keys come out in ascending byte order, as every stored file wants.
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
}  // namespace penlume
