#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace penlume {

// ".penlume-" + 16 hex digits of a hash of the target's name + "-" + pid + "-" + stamp + ".tmp",
// beside the target. Its length does not grow with the target's name, so any name the file
// system takes can be written through it: at most 9 + 16 + 1 + 10 + 1 + 20 + 4 bytes.
std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint64_t stamp);

// Deletes the temporaries that writers killed mid-save left in `folder`: regular files whose
// name has the exact form above, or the form of earlier versions ("." + name + ".penlume-" +
// pid + "-" + stamp + ".tmp"), and whose pid names no living process. Failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace penlume
