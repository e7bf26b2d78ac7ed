#include <algorithm>

#include "main/command_groups.h"
#include "workspace/article_card.h"
#include "workspace/file_walks.h"
#include "workspace/names.h"

namespace penlume {
namespace {

constexpr std::size_t kMostCards = 2000;

// A name that is not UTF-8 cannot cross as a path: it comes as an entry marked unusable, so
// folder sync can name what it leaves out.
json file_entries(const FileListing& listing) {
  json out = json::array();
  for (const auto& f : listing.files) out.push_back({{"mtime", f.mtime}, {"path", f.path}, {"size", f.size}});
  for (const auto& name : listing.unnamed) out.push_back({{"mtime", 0}, {"path", name}, {"size", 0}, {"unusable", true}});
  return out;
}

json article_cards(const std::string& dir) {
  std::vector<json> cards;
  walk_markdown_files(dir, [&](const std::string& path) {
    if (cards.size() < kMostCards) cards.push_back(scan_article(path));
  });
  std::stable_sort(cards.begin(), cards.end(), [](const json& a, const json& b) {
    return a["mtime"].get<std::uint64_t>() > b["mtime"].get<std::uint64_t>();
  });
  return json(std::move(cards));
}

}  // namespace

void register_list_commands(CommandTable& t) {
  t.add("list_files", Shape::Blocking, [](Call& c) {
    FileListing listing = walk_all_files(c.args.text("root"));
    if (listing.failure) throw CommandError(*listing.failure);
    return Reply::of(file_entries(listing));
  });
  t.add("list_articles", Shape::Blocking, [](Call& c) {
    std::string dir = c.args.text("dir");
    return Reply::of(is_existing_folder(dir) ? article_cards(dir) : json::array());
  });
}

}  // namespace penlume
