#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "fileio/draft_store.h"
#include "fileio/history_store.h"
#include "fileio/kv_store.h"
#include "fileio/write_atomic.h"
#include "main/app_state.h"
#include "settings/settings_file.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

constexpr std::uint64_t kSnapshotTime = 1'700'000'000'000;

mode_t permissions_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The umask of a careless session, for one test.
struct SharedUmask {
  mode_t old = ::umask(022);
  ~SharedUmask() { ::umask(old); }
};

struct Store {
  const char* name;
  std::function<void(const fs::path& data)> write;  // writes one record
  std::function<fs::path(const fs::path& data)> file;  // the file it writes
  bool rewrites = true;  // a second write replaces the same file (a version is a new file)
};

const std::string kDoc = "/docs/private.md";

std::vector<Store> stores() {
  return {
      {"draft",
       [](const fs::path& data) { save_drafts(data / "drafts", json::parse(R"([{"id":"t1","content":"秘密"}])"), kSnapshotTime); },
       [](const fs::path& data) { return data / "drafts" / "t1.json"; }},
      {"history version",
       [](const fs::path& data) { take_snapshot(data / "history", kDoc, "秘密", true, kSnapshotTime); },
       [](const fs::path& data) { return snapshot_dir(data / "history", kDoc) / (std::to_string(kSnapshotTime) + ".md"); },
       false},
      {"history meta",
       [](const fs::path& data) { take_snapshot(data / "history", kDoc, "秘密", true, kSnapshotTime); },
       [](const fs::path& data) { return snapshot_dir(data / "history", kDoc) / "meta.json"; }},
      {"kv state", [](const fs::path& data) { kv_set(data, "sync-last", json{{"secret", 1}}); },
       [](const fs::path& data) { return kv_path(data, "sync-last"); }},
      {"settings",
       [](const fs::path& data) {
         Settings s;
         s.path = data / "settings.json";
         s.values = json{{"recent", json::array({kDoc})}};
         save_settings(s);
       },
       [](const fs::path& data) { return data / "settings.json"; }},
  };
}

// Under umask 022, whether the folders are new or were left 0755 with 0644 files by an older
// run: every record is 0600 and every folder from the data folder down to it is 0700.
TEST(PrivateFiles, RecordsAre0600In0700FoldersWhateverTheUmask) {
  SharedUmask umask022;
  for (bool existed : {false, true}) {
    for (const Store& store : stores()) {
      TempHome home;
      const fs::path data = home.path("data");
      const fs::path file = store.file(data);
      if (existed) {
        for (fs::path p = file.parent_path(); p != home.root(); p = p.parent_path()) {
          fs::create_directories(p);
          ::chmod(p.c_str(), 0755);
        }
        if (store.rewrites) {
          std::ofstream(file) << "{}";
          ::chmod(file.c_str(), 0644);
        }
      }
      store.write(data);
      const std::string label = std::string(store.name) + (existed ? ", folders existed 0755" : ", fresh");
      EXPECT_EQ(permissions_of(file), 0600u) << label;
      for (fs::path p = file.parent_path(); p != home.root(); p = p.parent_path())
        EXPECT_EQ(permissions_of(p), 0700u) << label << ": " << p;
    }
  }
}

// A data folder that is someone else's (a planted /tmp/Penlume when no home is known) gets
// nothing private written into it.
TEST(PrivateFiles, AFolderOwnedBySomeoneElseGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  for (const Store& store : stores()) {
    TempHome home;
    const fs::path data = home.path("data");
    fs::create_directories(data);
    ::chmod(data.c_str(), 0777);
    ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
    try {
      store.write(data);
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EACCES) << store.name;
    }
    EXPECT_FALSE(fs::exists(store.file(data))) << store.name;
  }
}

// A record that is a link keeps the link and leaves what it names as the user set it.
// The mode is the temporary's before its rename: the record is never seen looser, with no
// chmod after it.
TEST(PrivateFiles, AnOwnerOnlyWriteIs0600FromTheRenameOnAndALinksTargetKeepsItsMode) {
  SharedUmask umask022;
  TempHome home;
  const fs::path target = home.write("dotfiles/kept.json", "{}");
  ::chmod(target.c_str(), 0644);
  fs::create_symlink(target, home.path("linked.json"));
  const fs::path loose = home.write("loose.json", "{}");
  ::chmod(loose.c_str(), 0644);
  struct Case {
    const char* what;
    fs::path written, checked;
    unsigned mode;
  };
  for (const Case& c : {Case{"a new file", home.path("new.json"), home.path("new.json"), 0600u},
                        Case{"a 0644 file", loose, loose, 0600u},
                        Case{"a link's target", home.path("linked.json"), target, 0644u}}) {
    write_atomic(c.written, "秘密", {}, Readers::OwnerOnly);
    EXPECT_EQ(TempHome::read(c.checked), "秘密") << c.what;
    EXPECT_EQ(permissions_of(c.checked), c.mode) << c.what;
  }
}

TEST(PrivateFiles, ALinkedSettingsFileKeepsItsTargetsMode) {
  SharedUmask umask022;
  TempHome home;
  const fs::path data = home.path("data");
  const fs::path target = home.write("dotfiles/penlume.json", "{}");
  ::chmod(target.c_str(), 0644);
  fs::create_directories(data);
  fs::create_symlink(target, data / "settings.json");
  Settings s;
  s.path = data / "settings.json";
  s.values = json{{"theme", "night"}};
  save_settings(s);
  EXPECT_TRUE(fs::is_symlink(data / "settings.json"));
  EXPECT_EQ(TempHome::read(target), settings_file_bytes(s.values));
  EXPECT_EQ(permissions_of(target), 0644u);
  EXPECT_EQ(permissions_of(data), 0700u);
}

}  // namespace
}  // namespace penlume
