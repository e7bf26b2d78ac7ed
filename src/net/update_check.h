#pragma once
#include <string>

#include "main/app_state.h"
#include "main/json.h"
#include "main/shell_handle.h"

namespace penlume::net {

// The maker's update.json, or PENLUME_UPDATE_FEED when that holds an http(s) address
// (tests, and packagers who mirror the feed).
std::string update_feed_address();

// The feed with "current" and "hasUpdate" set when it is an object; throws CommandError with
// the user's text when it cannot be had.
json fetch_update_info(const std::string& feed, const std::string& current);

// Asks the feed and sends update-available when it names a newer version that is not the
// skipped one; silent on any failure.
void announce_update(AppState& state, ShellHandle& shell, const std::string& feed);

// Once after start: 8 s later, asks the feed and announces a newer version that is not the
// skipped one. Runs on a thread of its own and fails silently.
void startup_update_check(AppState& state, ShellHandle& shell);

}  // namespace penlume::net
