#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "main/command_groups.h"
#include "workspace/file_walks.h"
#include "workspace/search_file.h"
#include "workspace/search_opts.h"

namespace penlume {
namespace {

constexpr std::size_t kMostTotal = 3000;
constexpr char kBadPattern[] = "正则表达式有误：";

json empty_result() { return json{{"files", json::array()}, {"total", 0}}; }

// Documents are searched on several threads, but the reply is built in walk order and the
// running total decides, as in one pass, which documents count: each is taken only while
// fewer than kMostTotal records come before it. Threads stop once the finished prefix is full.
json search_documents(const SearchPattern& pattern, const std::vector<std::string>& paths) {
  std::vector<std::optional<json>> found(paths.size());
  std::vector<char> done(paths.size(), 0);
  std::mutex m;
  std::size_t prefix = 0, prefix_total = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> full{false};
  auto work = [&] {
    for (std::size_t i; !full.load() && (i = next.fetch_add(1)) < paths.size();) {
      std::optional<json> result = search_file(pattern, paths[i]);
      std::lock_guard<std::mutex> l(m);
      found[i] = std::move(result);
      done[i] = 1;
      for (; prefix < paths.size() && done[prefix]; ++prefix)
        prefix_total += found[prefix] ? (*found[prefix])["matches"].size() : 0;
      if (prefix_total >= kMostTotal) full = true;
    }
  };
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads && t < paths.size(); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();

  json files = json::array();
  std::size_t total = 0;
  for (std::size_t i = 0; i < paths.size() && total < kMostTotal; ++i) {
    if (!found[i]) continue;
    total += (*found[i])["matches"].size();
    files.push_back(std::move(*found[i]));
  }
  return json{{"files", std::move(files)}, {"total", total}};
}

}  // namespace

void register_search_commands(CommandTable& t) {
  t.add("search_folder", Shape::Blocking, [](Call& c) {
    std::string dir = c.args.text("dir");
    SearchOpts opts = decode_search_opts(c.args, c.request.repeated_keys);
    if (opts.query.empty()) return Reply::of(empty_result());
    auto compiled = SearchPattern::compile(opts);
    if (auto* error = std::get_if<std::string>(&compiled)) {
      json reply = empty_result();
      reply["error"] = kBadPattern + *error;
      return Reply::of(reply);
    }
    std::vector<std::string> paths;
    walk_markdown_files(dir, [&](const std::string& path) { paths.push_back(path); });
    return Reply::of(search_documents(*std::get<0>(compiled), paths));
  });
}

}  // namespace penlume
