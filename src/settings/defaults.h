#pragma once
#include "main/json.h"

namespace penlume {

// Every key a fresh start has, with its type and default value.
json default_settings();

}  // namespace penlume
