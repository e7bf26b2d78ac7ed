/*
 * Tests that whole-file readers bound what they take. Sparse files of 2 GiB, and one just past
 * kLargestDocument, take no disk room, so each reader must refuse from the reported size, and
 * getrusage's peak memory shows nothing was read. A /proc file reports size 0 yet yields text, so
 * it checks that read_regular_file and read_regular_pieces also stop once the bytes read pass the
 * bound.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "fileio/document_read.h"
#include "fileio/draft_store.h"
#include "fileio/file_bytes.h"
#include "fileio/history_store.h"
#include "fileio/kv_store.h"
#include "main/command_groups.h"
#include "settings/settings_file.h"
#include "support/command_runner.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// 2ull << 30 = 2147483648 bytes (2 GiB), the size history_list reports for the planted version.
constexpr std::uint64_t kSparse = 2ull << 30;

// A file of `size` bytes that takes no room on disk, as `truncate -s` makes one.
fs::path sparse(const fs::path& p, std::uint64_t size) {
  fs::create_directories(p.parent_path());
  // Creates an empty file; truncate then extends it to `size` without writing any data.
  std::ofstream{p};
  EXPECT_EQ(::truncate(p.c_str(), static_cast<off_t>(size)), 0);
  return p;
}

// ru_maxrss is the peak so far, in KiB on Linux, and it never falls, so only its growth across the
// cases is checked.
long peak_kib() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Returns the exception text, or "<answered>" when f did not throw.
std::string rejection(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<answered>";
}

// Every reader of a whole file that the page can point at a 2 GiB file: refused before a byte of
// it is held, so the process's peak memory stays where it was.
TEST(ReadBounds, EveryWholeFileReaderRefusesA2GiBSparseFileUnread) {
  TempHome home;
  const fs::path data = home.path("data");
  testing::CommandRunner history{data, register_history_commands};
  testing::CommandRunner documents{data, register_document_commands};
  testing::CommandRunner values{data, register_kv_commands};
  const std::string doc = home.path("docs/big.md").string();
  sparse(doc, kSparse);
  sparse(snapshot_dir(data / "history", doc) / "5.md", kSparse);
  sparse(data / "drafts" / "big.json", kSparse);
  sparse(kv_path(data, "sync-last"), kSparse);
  sparse(data / "settings.json", kSparse);
  home.write("data/drafts/small.json", R"({"id":"small"})");

  // Taken after the files exist and the runners are built, so only the readers' own memory counts.
  const long before = peak_kib();
  struct Case {
    const char* reader;
    std::function<std::string()> outcome;
    std::string expected;
  } cases[] = {
      {"open_path", [&] { return rejection([&] { documents.call("open_path", {{"path", doc}}); }); },
       "打开失败：文件太大（2.0 GB），只能打开 64 MB 以内的文档"},
      {"read_text_file", [&] { return rejection([&] { read_text_file(doc); }); }, "File too large"},
      {"history_read",
       [&] { return rejection([&] { history.call("history_read", {{"file", doc}, {"id", "5"}}); }); },
       "File too large (os error 27)"},
      {"history_list still lists it", [&] { return history.call("history_list", {{"file", doc}}); },
       R"([{"id":"5","time":5,"size":2147483648}])"},
      {"list_drafts skips it", [&] { return json(list_drafts(data / "drafts")).dump(); }, R"([{"id":"small"}])"},
      {"kv_get", [&] { return values.call("kv_get", {{"name", "sync-last"}}); }, "null"},
      {"settings.json counts as unusable",
       [&] { return std::to_string(read_settings_file(data / "settings.json").unusable); }, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.outcome(), c.expected) << c.reader;
  // 64 * 1024 KiB is 64 MiB, far below the 2 GiB a full read would need.
  EXPECT_LT(peak_kib() - before, 64 * 1024) << "peak memory grew while refusing";
}

// A file of exactly kLargestDocument bytes opens, and one more byte is refused, with the size
// rounded in the message.
TEST(ReadBounds, TheDocumentLimitIsInclusive) {
  TempHome home;
  testing::CommandRunner documents{home.path("data"), register_document_commands};
  const fs::path at = sparse(home.path("at.md"), kLargestDocument);
  const fs::path past = sparse(home.path("past.md"), kLargestDocument + 1);
  EXPECT_EQ(read_text_file(at).size, kLargestDocument);
  try {
    documents.call("open_path", {{"path", past.string()}});
    ADD_FAILURE() << "one byte past the limit opened";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "打开失败：文件太大（65 MB），只能打开 64 MB 以内的文档");
  }
}

// A file that holds more than its size said when it was opened, as one growing under the read:
// files of /proc report size 0 and then yield their text.
TEST(ReadBounds, AFileGrowingPastTheBoundWhileReadIsRefused) {
  const std::string whole = read_regular_file("/proc/self/maps");
  ASSERT_GT(whole.size(), 4096u);
  // Each bound is below the file's true size, including 0, the size /proc reports, so the reported
  // size alone cannot pass the check. Each read must throw FileTooLarge with a size above the
  // bound.
  for (std::uint64_t most : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100}, whole.size() / 2}) {
    try {
      read_regular_file("/proc/self/maps", most);
      ADD_FAILURE() << "read past " << most;
    } catch (const FileTooLarge& e) {
      EXPECT_GT(e.size, most);
    }
    try {
      // Reads in 64-byte pieces and ignores them; the bound must still stop the read.
      read_regular_pieces("/proc/self/maps", most, 64, [](std::string_view) {});
      ADD_FAILURE() << "pieces past " << most;
    } catch (const FileTooLarge& e) {
      EXPECT_GT(e.size, most);
    }
  }
}

}  // namespace
}  // namespace penlume
