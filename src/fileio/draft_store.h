#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "main/json.h"

namespace penlume {

// The draft file of an id. An id made only of A-Z, a-z, 0-9, "_" and "-" names its file
// directly while the name fits the file system; any other id keeps those characters and adds
// a hash of the whole id after a ".", so two ids never share a file.
std::filesystem::path draft_path(const std::filesystem::path& drafts_dir, const std::string& id);

// Every draft file that parses, sorted stably by `order`; unreadable, broken and too deeply
// nested files are skipped.
std::vector<json> list_drafts(const std::filesystem::path& drafts_dir);

// Deletes the draft file of an id; failures are ignored.
void remove_draft(const std::filesystem::path& drafts_dir, const std::string& id);

// Removes every draft whose string id is not in `keep`; drafts without one stay.
void clear_drafts(const std::filesystem::path& drafts_dir, const std::vector<std::string>& keep);

struct DraftWriteFailure {
  std::string id;
  std::string error;  // the system's text
};

// Writes every object of `list` that has a string id, stamped with `time` = now; answers
// the writes that failed, in order.
std::vector<DraftWriteFailure> save_drafts(const std::filesystem::path& drafts_dir, const json& list,
                                           std::uint64_t now);

}  // namespace penlume
