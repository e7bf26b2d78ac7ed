#pragma once
#include <optional>
#include <string>
#include <vector>

namespace penlume::shell {

// What a second launch hands to the running instance.
struct SecondLaunch {
  std::vector<std::string> args;  // the whole command line, program path first
  std::string cwd;                // the launch's own working folder; empty when unknown
};

// One JSON object {"args": [text...], "cwd": text}. Texts that are not UTF-8 travel with
// U+FFFD in place of the bad bytes.
std::string encode_launch_message(const SecondLaunch& launch);
// Nothing unless the bytes are exactly that shape: a message from anything else is dropped.
std::optional<SecondLaunch> parse_launch_message(const std::string& bytes);

// Larger messages are not read to the end.
constexpr std::size_t kMaxLaunchMessage = 1 << 20;

}  // namespace penlume::shell
