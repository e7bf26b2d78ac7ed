/*
 * Keeps each draft as one JSON file in the drafts folder, named from its id by draft_path.
 * save_drafts stamps and writes each draft, collecting failures instead of stopping. list_drafts
 * reads back every file that parses, ordered by its order field. clear_drafts walks that list and
 * removes files by id through the same naming, so a draft is found only under the name its id maps
 * to.
 */
#include "fileio/draft_store.h"

#include <limits.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <system_error>

#include "fileio/file_bytes.h"
#include "fileio/os_error.h"
#include "fileio/private_files.h"
#include "main/json_parse.h"
#include "platform/sha1.h"
#include "platform/utf8.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// Keeps the name short enough for any file system whatever the id's length.
constexpr std::size_t kMaxCleanedInName = 100;
// Sixteen hex digits (64 bits) of the id's SHA-1 follow the cleaned name.
constexpr std::size_t kIdHashDigits = 16;
constexpr std::string_view kDraftExt = ".json";
// Where a plain id stops naming its file: earlier versions kept room there for a temporary's
// name grown from the target's, and drafts keep the names they were given.
constexpr std::size_t kEarlierTemporaryExtra = 35;
// With a NAME_MAX of 255 this comes to 255 - 5 - 35, so a plain id may have at most 215
// characters.
constexpr std::size_t kMaxPlainId = NAME_MAX - kDraftExt.size() - kEarlierTemporaryExtra;
// A draft holds a tab's text twice (unsaved and saved), as escaped JSON. The writer refuses what
// the reader would, so every draft written comes back.
constexpr std::uint64_t kLargestDraft = 8 * kLargestDocument;

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// A draft with no order, a non-integer order, or an unsigned order above the int64 range sorts as
// 0. The stable sort then keeps such drafts in the order the folder listed them.
std::int64_t order_key(const json& draft) {
  if (!draft.is_object()) return 0;
  auto it = draft.find("order");
  if (it == draft.end()) return 0;
  if (it->type() == json::value_t::number_integer) return it->get<std::int64_t>();
  if (it->type() == json::value_t::number_unsigned) {
    auto v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(v)
               : 0;
  }
  return 0;
}

}  // namespace

fs::path draft_path(const fs::path& drafts_dir, const std::string& id) {
  std::string cleaned;
  std::copy_if(id.begin(), id.end(), std::back_inserter(cleaned), is_name_char);
  // Example: "tab-3" maps to "tab-3.json". "tab 3" loses its space and, being altered, maps to
  // "tab3.<16 hex>.json". Plain names never contain a dot, so the two forms cannot collide.
  if (!id.empty() && cleaned.size() == id.size() && id.size() <= kMaxPlainId)
    return drafts_dir / (id + std::string(kDraftExt));
  // Empty ids and ids over the plain limit also land here. An empty id gives a name that begins
  // with the dot.
  cleaned.resize(std::min(cleaned.size(), kMaxCleanedInName));
  return drafts_dir / (cleaned + "." + sha1_hex(id).substr(0, kIdHashDigits) + std::string(kDraftExt));
}

std::vector<json> list_drafts(const fs::path& drafts_dir) {
  std::vector<json> drafts;
  std::error_code ec;
  fs::directory_iterator it(drafts_dir, ec);
  // increment(ec) ends the loop on a folder read error instead of throwing. A missing folder
  // yields no drafts.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!it->path().filename().native().ends_with(kDraftExt)) continue;
    std::string bytes;
    try {
      // FileTooLarge is a system_error, so an oversized entry is skipped here, as is a non-regular
      // one.
      bytes = read_regular_file(it->path(), kLargestDraft);
    } catch (const std::system_error&) {
      continue;
    }
    if (!is_valid_utf8(bytes)) continue;
    JsonParse parsed = parse_json(bytes);
    if (!parsed.value) continue;
    drafts.push_back(std::move(*parsed.value));
  }
  std::stable_sort(drafts.begin(), drafts.end(),
                   [](const json& a, const json& b) { return order_key(a) < order_key(b); });
  return drafts;
}

void remove_draft(const fs::path& drafts_dir, const std::string& id) {
  std::error_code ec;
  fs::remove(draft_path(drafts_dir, id), ec);
}

void clear_drafts(const fs::path& drafts_dir, const std::vector<std::string>& keep) {
  // Only ids found in files that parse are removed. A broken draft file stays.
  for (const json& draft : list_drafts(drafts_dir)) {
    if (!draft.is_object()) continue;
    auto id = draft.find("id");
    if (id == draft.end() || !id->is_string()) continue;
    const auto& text = id->get_ref<const std::string&>();
    if (std::find(keep.begin(), keep.end(), text) == keep.end()) remove_draft(drafts_dir, text);
  }
}

std::vector<DraftWriteFailure> save_drafts(const fs::path& drafts_dir, const json& list,
                                           std::uint64_t now) {
  std::vector<DraftWriteFailure> failures;
  for (const json& element : list) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    if (id == element.end() || !id->is_string()) continue;
    json draft = element;
    // The time is added to a copy, so the caller's list is unchanged.
    draft["time"] = now;
    try {
      // The folders are made again for each draft, so a folder removed partway through the list is
      // restored.
      make_private_folders(drafts_dir.parent_path(), drafts_dir);
      std::string bytes = draft.dump();
      // The same bound that list_drafts reads with, checked against the serialized size.
      if (bytes.size() > kLargestDraft) throw FileTooLarge(bytes.size());
      fs::path file = draft_path(drafts_dir, id->get<std::string>());
      write_private_file(file, bytes);
    } catch (const std::system_error& e) {
      failures.push_back({id->get<std::string>(), os_error_text(e)});
    } catch (const json::exception& e) {
      failures.push_back({id->get<std::string>(), e.what()});
    }
  }
  return failures;
}

}  // namespace penlume
