/*
 * Declares all_commands, which builds the full CommandTable of registered command groups.
 */
#pragma once
#include "main/dispatcher.h"

namespace penlume {
CommandTable all_commands();
}
