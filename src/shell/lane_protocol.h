#pragma once

namespace penlume::shell {

// The lane: page calls that reach the program through the web process's extension as user
// messages, their bodies and answers as sealed memory files. A custom-scheme body crosses in
// small pieces; a descriptor crosses at once whatever the size.
//
// Call:   message kLaneCall, parameters (command percent-encoded, headers as a JSON object,
//         key, body), the body inline or in the one descriptor (lane_body.h).
// Answer: parameters (status, content type, body), the body the same way. Status 200, 400
//         (the body is the rejection text) or 403 (not the page's main frame).
inline constexpr const char* kLaneCall = "penlume-call";
inline constexpr const char* kLaneCallType = "(sssay)";
inline constexpr const char* kLaneAnswerType = "(usay)";
// The page function the extension defines in the page's main frame, taken and removed by the
// shell's page library before any page script runs.
inline constexpr const char* kLaneFunction = "__penlumeLane";
inline constexpr const char* kPageOrigin = "penlume://app/";
// Beside the program: the folder the web process loads its extension from.
inline constexpr const char* kExtensionFolder = "web-extension";

}  // namespace penlume::shell
