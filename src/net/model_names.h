#pragma once
#include <string>
#include <vector>

#include "main/json.h"

namespace penlume::net {

// The names in a model list ("data" of OpenAI-style services, else "models" of local ones),
// sorted in byte order with duplicates kept.
std::vector<std::string> model_names(const json& reply);

}  // namespace penlume::net
