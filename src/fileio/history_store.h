#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace penlume {

// One stored version of a document.
struct SnapshotEntry {
  std::string id;         // the file name without ".md", as found
  std::uint64_t time = 0;  // the id as milliseconds since the epoch
  std::uint64_t size = 0;
};

// Automatic versions are kept at most once per this span.
constexpr std::uint64_t kAutoSnapshotGapMs = 180000;
constexpr std::size_t kSnapshotsKept = 100;

// The document's own folder under `history_dir`: the first 20 hex digits of the SHA-1 of
// the absolute path's key. Keys are exact, so paths differing in letter case are two documents.
std::filesystem::path snapshot_dir(const std::filesystem::path& history_dir,
                                   const std::filesystem::path& doc);
// Newest first; a missing or unreadable folder gives an empty list.
std::vector<SnapshotEntry> list_snapshots(const std::filesystem::path& history_dir,
                                          const std::filesystem::path& doc);
// Reads the version named by the ASCII digits of `id`. Throws std::system_error.
std::string read_snapshot(const std::filesystem::path& history_dir, const std::filesystem::path& doc,
                          const std::string& id);
// Stores `text` as a new version unless it equals the newest one or, for an automatic
// request, the newest is younger than kAutoSnapshotGapMs. True when a version was stored.
bool take_snapshot(const std::filesystem::path& history_dir, const std::filesystem::path& doc,
                   const std::string& text, bool manual, std::uint64_t now);
// Deletes the version named by the ASCII digits of `id`; failures are ignored.
void remove_snapshot(const std::filesystem::path& history_dir, const std::filesystem::path& doc,
                     const std::string& id);

}  // namespace penlume
