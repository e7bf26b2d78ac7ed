#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace penlume {

// The longest text a temporary name adds to its target's name: "." before it and
// ".penlume-" + a pid (at most 7 digits on Linux) + "-" + 13 digits of milliseconds + ".tmp" after.
constexpr std::size_t kTemporaryNameExtra = 1 + 9 + 7 + 1 + 13 + 4;

// "." + name + ".penlume-" + pid + "-" + stamp + ".tmp", beside the target.
std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint64_t stamp);

// Deletes the temporaries that writers killed mid-save left in `folder`: regular files whose
// name has the exact form above and whose pid names no living process. Failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace penlume
