/*
 * Exercises write_atomic and write_atomic_at, which replace a file's bytes through a temporary in
 * its folder and report the route taken, Atomic or Direct, or else throw std::system_error.
 * Permission cases run the write in a forked child that drops to kNobodyId; the child's exit
 * status carries the route or the error number back. Other cases check that mode, owner and
 * symbolic links survive, that a refused or failed write leaves the original and no temporary
 * behind, that stale temporaries of ended writers are cleared, and that large sources arrive
 * whole, whether from memory or from a sealed descriptor.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>

#include "fileio/file_bytes.h"
#include "fileio/write_atomic.h"
#include "fileio/small_tmpfs.h"
#include "platform/sealed_bytes.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// The same id serves the forked children that give up root and the chown in the owner test.
constexpr uid_t kNobodyId = 65534;

// Tests run as root, for whom permission bits mean nothing: the write runs in a child
// process that has given up root. Answers 100 + route on success, else the error number.
int unprivileged(const std::function<WriteRoute()>& write) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only a root child drops privileges, and the order matters: groups, then gid, then uid,
    // because once setuid leaves root the process can no longer change its groups or gid. Exit
    // code 99 marks a failed drop.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0)) {
      ::_exit(99);
    }
    // Everything comes back through the 8-bit exit status: a route as 100 plus its value, an error
    // as its errno, which must stay below 99 so it cannot be mistaken for either. _exit keeps the
    // child from running the parent's exit handlers.
    try {
      ::_exit(100 + static_cast<int>(write()));
    } catch (const std::system_error& e) {
      ::_exit(e.code().value());
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 when the child did not exit normally, for example when a signal killed it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int write_unprivileged(const fs::path& target, const std::string& bytes) {
  return unprivileged([&] { return write_atomic(target, bytes); });
}

// 0 when f returns normally, otherwise the system_error's code value; any other exception passes
// through.
int error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

// Sorted, so comparisons with the expected lists ignore directory order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// lstat reads a symbolic link's own mode; if the call fails, st stays zeroed and the mode is 0.
mode_t lstat_mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode;
}

struct WriteAtomic : ::testing::Test {
  TempHome home;
  // 0755 on the home root lets the unprivileged child reach the folders below it.
  void SetUp() override { fs::permissions(home.root(), fs::perms(0755)); }
  // Lets the unprivileged child write into an existing folder.
  fs::path open_folder(const std::string& rel) {
    fs::path dir = home.path(rel);
    fs::permissions(dir, fs::perms(0777));
    return dir;
  }
};

// The test first gives the file the kNobodyId owner and group, so they differ from the writer's;
// the replacement must keep them together with the 0640 bits.
TEST_F(WriteAtomic, ReplacesTheFileKeepingModeAndOwner) {
  fs::path doc = home.write("docs/a.md", "old");
  ::chmod(doc.c_str(), 0640);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(doc.c_str(), kNobodyId, kNobodyId), 0);
  }

  EXPECT_EQ(write_atomic(doc, "new bytes"), WriteRoute::Atomic);
  EXPECT_EQ(TempHome::read(doc), "new bytes");
  EXPECT_EQ(lstat_mode(doc) & 07777, 0640u);
  if (root) {
    struct stat st {};
    ::stat(doc.c_str(), &st);
    EXPECT_EQ(st.st_uid, kNobodyId);
    EXPECT_EQ(st.st_gid, kNobodyId);
  }
  EXPECT_EQ(names_in(doc.parent_path()), std::vector<std::string>{"a.md"}) << "no temporary file left";
}

// With umask 022 a file that did not exist ends at 0644; the old umask is put back before the
// check so later tests are not affected.
TEST_F(WriteAtomic, NewFileGetsTheUsualMode) {
  mode_t mask = ::umask(022);
  fs::path doc = home.path("b.md");
  write_atomic(doc, "x");
  ::umask(mask);
  EXPECT_EQ(lstat_mode(doc) & 07777, 0644u);
}

// chain.md points to links/doc.md, which points by a relative path to real/doc.md. The bytes land
// in real/doc.md, both links stay links, and no temporary is left beside the link.
TEST_F(WriteAtomic, WritesThroughSymbolicLinks) {
  fs::path real = home.write("real/doc.md", "old");
  fs::create_directories(home.path("links"));
  fs::create_symlink("../real/doc.md", home.path("links/doc.md"));
  fs::create_symlink(home.path("links/doc.md"), home.path("chain.md"));

  write_atomic(home.path("chain.md"), "through two links");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(home.path("chain.md"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(home.path("links/doc.md"))));
  EXPECT_EQ(TempHome::read(real), "through two links");
  EXPECT_EQ(names_in(home.path("links")), std::vector<std::string>{"doc.md"});
}

// The folder is open to everyone, so a temporary could be created and renamed; the write is
// refused with EACCES anyway because the target itself is read-only, and neither its bytes nor the
// folder change.
TEST_F(WriteAtomic, ReadOnlyTargetIsRefusedAndKept) {
  fs::path doc = home.write("shared/locked.md", "keep me");
  fs::path dir = open_folder("shared");
  ::chmod(doc.c_str(), 0444);
  EXPECT_EQ(write_unprivileged(doc, "replaced"), EACCES);
  EXPECT_EQ(TempHome::read(doc), "keep me");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"locked.md"});
}

// With the folder at 0555 no temporary can be created, so the child writes the world-writable file
// in place and reports Direct. The shorter new bytes leave no tail of the old text. A new name in
// that folder has no file to write into, so it fails with EACCES.
TEST_F(WriteAtomic, FolderRefusingNewFilesFallsBackToTheWritableTarget) {
  fs::path doc = home.write("closed/open.md", "old text that is longer");
  fs::path dir = doc.parent_path();
  ::chmod(doc.c_str(), 0666);
  ::chmod(dir.c_str(), 0555);
  EXPECT_EQ(write_unprivileged(doc, "new"), 100 + static_cast<int>(WriteRoute::Direct));
  EXPECT_EQ(TempHome::read(doc), "new");
  EXPECT_EQ(write_unprivileged(dir / "absent.md", "x"), EACCES) << "nothing to fall back to";
}

// A read-only folder on a 256k tmpfs forces the in-place route. Both cases run in order on the
// same file, so the second starts from what the first left.
TEST_F(WriteAtomic, InPlaceRewriteReservesTheNewLengthBeforeChangingAByte) {
  testing::SmallTmpfs disk(home.path("disk"), "256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  std::string original;
  // Numbered lines make every stretch of the 100 KiB text distinct.
  for (int line = 0; original.size() < 100 * 1024; ++line) original += "line " + std::to_string(line) + "\n";
  fs::path doc = home.write("disk/closed/doc.md", original);
  fs::path dir = doc.parent_path();
  ::chmod(doc.c_str(), 0666);
  ::chmod(dir.c_str(), 0555);

  struct Case {
    const char* name;
    std::size_t size;
    int result;
  } cases[] = {
      // 100 KB old + 300 KB new exceed the disk: nothing may be written.
      {"does not fit", 300 * 1024, ENOSPC},
      // The old blocks are reused: only the growth needs room.
      {"fits over the old blocks", 200 * 1024, 100 + static_cast<int>(WriteRoute::Direct)},
  };
  std::string expected = original;
  for (const auto& c : cases) {
    const std::string text(c.size, 'n');
    EXPECT_EQ(write_unprivileged(doc, text), c.result) << c.name;
    // Only a successful write changes what the file must hold; after ENOSPC it must still hold the
    // original bytes.
    if (c.result != ENOSPC) expected = text;
    const std::string now = TempHome::read(doc);
    // Compares with == and prints only the sizes on failure, not the hundreds of kilobytes.
    EXPECT_TRUE(now == expected) << c.name << ": " << now.size() << " bytes, expected " << expected.size();
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"doc.md"}) << c.name;
  }
}

// A process of the unprivileged user that lives until the test ends.
struct LiveProcess {
  // The child drops to kNobodyId and blocks reading the pipe, which never receives data. It ends
  // only when the parent closes the write end in the destructor and read returns 0. The child
  // closes its own copy of the write end first; without that, read would never see end of file.
  LiveProcess() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category());
    pid = ::fork();
    if (pid == 0) {
      char c;
      ::close(fds[1]);
      if (::geteuid() == 0 && (::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0)) ::_exit(99);
      // A read interrupted by a signal is retried; any other result ends the wait.
      while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    hold = fds[1];
  }
  // Closing hold releases the child, and waitpid then reaps it so it is not left a zombie.
  ~LiveProcess() {
    ::close(hold);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  int hold = -1;
};

// Forks a child that exits at once and reaps it, giving an id that, barring reuse, belongs to no
// running process.
pid_t ended_process() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// The folder is seeded with names shaped like temporaries. A regular file that matches one of two
// patterns and carries an ended process's id is removed when doc.md is next written; everything
// else stays.
TEST_F(WriteAtomic, StaleTemporariesOfKilledWritersGoWhenTheFolderIsNextWritten) {
  home.write("docs/doc.md", "old");
  fs::path dir = open_folder("docs");
  ::chmod((dir / "doc.md").c_str(), 0666);
  LiveProcess live;
  const std::string dead = std::to_string(ended_process());
  // Two forms go. One is a dot, sixteen lower-case hex digits, the id and a number, ending .tmp.
  // The other is a dot, any document name, the id and a number. The last name shows the document
  // part may itself look like a temporary: only the final id decides.
  const std::string removed[] = {
      ".penlume-0123456789abcdef-" + dead + "-1700000000000.tmp",
      ".penlume-ffffffffffffffff-" + dead + "-0.tmp",
      // as earlier versions named them
      ".doc.md.penlume-" + dead + "-1700000000000.tmp",
      ".other.md.penlume-" + dead + "-0.tmp",
      ".a.penlume-1-2.md.penlume-" + dead + "-5.tmp",
  };
  // Each name here breaks one part of a pattern: the leading dot is missing, an ending is added or
  // upper-case, the number has a leading zero (-01, where a lone 0 above is accepted), the id has
  // a leading zero, the number is missing or not a digit, the id is empty, or the hex part is
  // missing or has the wrong case or length.
  const std::string kept[] = {
      ".doc.md.penlume-" + std::to_string(live.pid) + "-1.tmp",  // its writer still runs
      ".doc.md.penlume-" + std::to_string(::getpid()) + "-1.tmp",  // so does this one, as root
      "doc.md.penlume-" + dead + "-1.tmp",
      ".doc.md.penlume-" + dead + "-1.tmp.bak",
      ".doc.md.penlume-" + dead + "-1.TMP",
      ".doc.md.penlume-" + dead + "-01.tmp",
      ".doc.md.penlume-0" + dead + "-1.tmp",
      ".doc.md.penlume-" + dead + ".tmp",
      ".doc.md.penlume-" + dead + "-x.tmp",
      ".doc.md.penlume--1.tmp",
      ".penlume-" + dead + "-1.tmp",
      ".penlume-0123456789abcdef-" + std::to_string(live.pid) + "-1.tmp",
      ".penlume-0123456789ABCDEF-" + dead + "-1.tmp",
      ".penlume-0123456789abcde-" + dead + "-1.tmp",
      ".penlume-0123456789abcdef0-" + dead + "-1.tmp",
      ".penlume-0123456789abcdef-" + dead + ".tmp",
      ".penlume-0123456789abcdef-" + dead + "-1.tmp.bak",
      "penlume-0123456789abcdef-" + dead + "-1.tmp",
      "notes.md",
  };
  for (const auto& name : removed) home.write("docs/" + name, "left by a killed save");
  for (const auto& name : kept) home.write("docs/" + name, "not a stale temporary");
  // Both names match the older form with an ended id yet stay, because only regular files are
  // removed; notes.md, the link's target, must not be touched either.
  const std::string link = ".link.md.penlume-" + dead + "-1.tmp";
  const std::string folder = ".dir.md.penlume-" + dead + "-1.tmp";
  fs::create_symlink("notes.md", dir / link);
  fs::create_directories(dir / folder);

  // The folder is writable, so the save itself takes the Atomic route while clearing the stale
  // names.
  EXPECT_EQ(write_unprivileged(dir / "doc.md", "new"), 100 + static_cast<int>(WriteRoute::Atomic));
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert(expected.end(), {"doc.md", link, folder});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir), expected);
  EXPECT_EQ(TempHome::read(dir / "notes.md"), "not a stale temporary");
}

// A file-size limit makes the byte write fail the way a full disk does.
struct WriteSizeLimit {
  // Sets RLIMIT_FSIZE so writes past the limit fail with EFBIG. SIGXFSZ, whose default action
  // would end the process, is ignored while the guard lives.
  explicit WriteSizeLimit(rlim_t bytes) {
    old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Puts back the saved limit and then the saved handler.
  ~WriteSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
  }
  rlimit saved{};
  sighandler_t old_handler;
};

// A 64 KiB write under a 1 KiB file-size limit fails with EFBIG; the original keeps its bytes and
// no temporary remains.
TEST_F(WriteAtomic, FailedByteWriteLeavesTheOriginalIntact) {
  fs::path doc = home.write("full/doc.md", "the only good copy");
  int error = 0;
  {
    WriteSizeLimit limit(1024);
    error = error_of([&] { write_atomic(doc, std::string(64 * 1024, 'x')); });
  }
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(TempHome::read(doc), "the only good copy");
  EXPECT_EQ(names_in(doc.parent_path()), std::vector<std::string>{"doc.md"});
}

// Each path fails with its own errno and creates nothing. A folder, with or without a trailing
// slash, gives EISDIR. A FIFO gives EINVAL and is left a FIFO. A missing folder or an empty path
// gives ENOENT, and a NUL gives EINVAL.
TEST_F(WriteAtomic, RefusesWhatIsNotARegularFile) {
  fs::create_directories(home.path("dir.md"));
  ASSERT_EQ(::mkfifo(home.path("fifo.md").c_str(), 0600), 0);
  // The NUL path and the empty path are relative, so the current folder is listed first to show
  // nothing is left in it afterwards.
  const auto before = names_in(fs::current_path());
  struct Case {
    const char* name;
    fs::path path;
    int error;
  } cases[] = {
      {"folder", home.path("dir.md"), EISDIR},
      {"folder named with a slash", home.path("dir.md/"), EISDIR},
      {"FIFO", home.path("fifo.md"), EINVAL},
      {"missing folder", home.path("nowhere/doc.md"), ENOENT},
      {"NUL in the path", std::string("doc.md\0x", 8), EINVAL},
      {"empty path", "", ENOENT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { write_atomic(c.path, "x"); }), c.error) << c.name;
  }
  EXPECT_TRUE(S_ISFIFO(lstat_mode(home.path("fifo.md"))));
  EXPECT_FALSE(fs::exists(home.path("doc.md")));
  EXPECT_EQ(names_in(fs::current_path()), before) << "nothing left in the current folder";
}

// The temporary's name does not grow with the target's: the longest name the file system takes,
// in single bytes and in three-byte characters, is written through one, new or replaced.
TEST_F(WriteAtomic, TheLongestNamesAreReplacedThroughATemporary) {
  std::string chinese;
  for (int i = 0; i < 85; ++i) chinese += "\xe5\xad\x97";  // 字, 255 bytes in all
  for (const std::string& name : {std::string(255, 'n'), chinese}) {
    fs::path doc = home.path("long/" + name);
    fs::create_directories(doc.parent_path());
    EXPECT_EQ(write_atomic(doc, "first"), WriteRoute::Atomic);
    EXPECT_EQ(write_atomic(doc, "second"), WriteRoute::Atomic);
    EXPECT_EQ(TempHome::read(doc), "second");
    EXPECT_EQ(names_in(doc.parent_path()), std::vector<std::string>{name});
    fs::remove(doc);
  }
  // 256 bytes, one more than the names that worked above, is refused with ENAMETOOLONG.
  EXPECT_EQ(error_of([&] { write_atomic(home.path("long/" + std::string(256, 'm')), "x"); }), ENAMETOOLONG);
}

// Every page differs from the next, so a piece written at the wrong offset shows.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  // i * 131 varies each byte, and i / 4093 shifts the sequence by one every 4093 bytes: at i =
  // 4093 the byte is (536183 + 1) & 0xff = 120 instead of 119.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return s;
}

// A large file goes in pieces of 8 MiB; bytes that are a sealed file are copied from it.
TEST_F(WriteAtomic, LargeBytesArriveWholeFromMemoryOrFromTheirSealedFile) {
  const std::size_t mib = 1u << 20;
  // Sizes around the 8 MiB piece: one byte, one short of a piece, exactly one, one over, and 20
  // MiB + 7, which is two full pieces plus 4 MiB + 7.
  for (std::size_t size : {std::size_t{1}, 8 * mib - 1, 8 * mib, 8 * mib + 1, 20 * mib + 7}) {
    const std::string bytes = pattern(size);
    fs::path doc = home.path("big/" + std::to_string(size) + ".bin");
    fs::create_directories(doc.parent_path());
    EXPECT_EQ(write_atomic(doc, bytes), WriteRoute::Atomic) << size;
    EXPECT_TRUE(TempHome::read(doc) == bytes) << size << " from memory";
    // sealed_copy returns a descriptor holding a copy of the bytes, or a negative value on
    // failure; SourceBytes pairs the string with it, and both routes must give identical files.
    int sealed = sealed_copy(bytes.data(), bytes.size());
    ASSERT_GE(sealed, 0);
    EXPECT_EQ(write_atomic(doc, SourceBytes(bytes, sealed)), WriteRoute::Atomic) << size;
    ::close(sealed);
    EXPECT_TRUE(TempHome::read(doc) == bytes) << size << " from the sealed file";
    fs::remove(doc);
  }
  // Every file has been removed and no temporary remains in big.
  EXPECT_EQ(names_in(home.path("big")), std::vector<std::string>{});
}

// A target the kernel cannot copy into (an append-only descriptor here) takes the bytes that
// are left from memory, after those it did copy.
TEST_F(WriteAtomic, APartWrittenWhereTheKernelCannotCopyComesFromMemory) {
  const std::string bytes = pattern(3u << 20);
  int sealed = sealed_copy(bytes.data(), bytes.size());
  ASSERT_GE(sealed, 0);
  fs::path out = home.path("appended.bin");
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The second part starts at source offset 4097, which is not on a page boundary, and must follow
  // the first part's bytes so the file equals the whole pattern.
  write_part(fd, SourceBytes(bytes, sealed), 0, 4097);
  write_part(fd, SourceBytes(bytes, sealed), 4097, bytes.size() - 4097);
  ::close(fd);
  ::close(sealed);
  EXPECT_TRUE(TempHome::read(out) == bytes);
}

// The write for paths from outside: the name in an open folder, never followed.
struct WriteAtomicAt : WriteAtomic {
  // An O_PATH descriptor of synced, opened in SetUp and closed in TearDown; every write names a
  // file relative to it.
  int dir = -1;
  fs::path folder;
  void SetUp() override {
    WriteAtomic::SetUp();
    folder = home.path("synced");
    fs::create_directories(folder);
    dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
  }
  void TearDown() override { ::close(dir); }
};

// A symbolic link at the name, live or dangling, fails with ELOOP and stays a link, and nothing
// appears at its target. Names that are empty, . or .., or that hold a slash, are refused with
// EINVAL.
TEST_F(WriteAtomicAt, ALinkAtTheNameIsRefusedAndNothingWrittenThroughIt) {
  fs::path target = home.write("outside/target.md", "outside");
  fs::create_symlink("../outside/target.md", folder / "live.md");
  fs::create_symlink("../outside/autostart.desktop", folder / "dangling.md");
  for (const char* name : {"live.md", "dangling.md"}) {
    EXPECT_EQ(error_of([&] { write_atomic_at(dir, name, "server bytes"); }), ELOOP) << name;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / name))) << name;
  }
  EXPECT_EQ(TempHome::read(target), "outside");
  EXPECT_EQ(names_in(home.path("outside")), std::vector<std::string>{"target.md"});
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"dangling.md", "live.md"}));
  for (const char* name : {"", ".", "..", "a/b"}) {
    EXPECT_EQ(error_of([&] { write_atomic_at(dir, name, "x"); }), EINVAL) << name;
  }
}

// A 255-byte name is written, then replaced, through the descriptor, leaving only that name in the
// folder.
TEST_F(WriteAtomicAt, TakesTheLongestNameAFolderHolds) {
  const std::string name(255, 'x');
  EXPECT_EQ(write_atomic_at(dir, name, "new"), WriteRoute::Atomic);
  EXPECT_EQ(write_atomic_at(dir, name, "again"), WriteRoute::Atomic);
  EXPECT_EQ(TempHome::read(folder / name), "again");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{name});
}

// The Atomic write keeps mode 0666 and clears the stale temporary of the ended writer. Then, with
// the folder at 0555, the unprivileged child writes in place through the same descriptor and gets
// Direct.
TEST_F(WriteAtomicAt, ReplacesAFileAndFallsBackInPlaceWithoutFollowing) {
  fs::path doc = home.write("synced/a.md", "old text");
  ::chmod(doc.c_str(), 0666);
  home.write("synced/.a.md.penlume-" + std::to_string(ended_process()) + "-1.tmp", "left by a killed save");
  EXPECT_EQ(write_atomic_at(dir, "a.md", "atomic"), WriteRoute::Atomic);
  EXPECT_EQ(TempHome::read(doc), "atomic");
  EXPECT_EQ(lstat_mode(doc) & 07777, 0666u);

  ::chmod(folder.c_str(), 0555);
  EXPECT_EQ(unprivileged([&] { return write_atomic_at(dir, "a.md", "in place"); }),
            100 + static_cast<int>(WriteRoute::Direct));
  EXPECT_EQ(TempHome::read(doc), "in place");
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"a.md"});
}

}  // namespace
}  // namespace penlume
