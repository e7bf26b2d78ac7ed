/*
 * Tests SingleInstance::claim and listen over a Unix socket and a lock file in a private folder.
 * claim sets the role. Primary returns an object that can listen, while HandedOver and Alone
 * return nothing. A listener passes each valid SecondLaunch to its callback on another thread, so
 * results are gathered in an Inbox under a mutex. The raw and trickling clients check that bad,
 * slow or unfinished connections neither deliver anything nor block a real hand-over.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/single_instance.h"
#include "support/temp_home.h"

namespace penlume::shell {
namespace {
namespace fs = std::filesystem;
using Role = SingleInstance::Role;

// Collects what the listening instance receives.
struct Inbox {
  // Guards got, which is written by the listener's thread and read by the test.
  std::mutex m;
  std::condition_variable cv;
  std::vector<SecondLaunch> got;

  void add(SecondLaunch l) {
    std::lock_guard<std::mutex> lock(m);
    got.push_back(std::move(l));
    cv.notify_all();
  }
  // Waits at most five seconds, and returns false if fewer than n launches arrived by then.
  bool wait_for(std::size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= n; });
  }
};

// Writes raw bytes to the socket as another program might.
void send_raw(const fs::path& sock, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // strncpy leaves the last byte of the zeroed address as the terminator.
  std::strncpy(addr.sun_path, sock.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE ending the test.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  ::shutdown(fd, SHUT_WR);
  // Shutting down the write side marks the message's end. The recv then blocks until the listener
  // replies or hangs up, so each call waits for its message to be handled.
  char c;
  ::recv(fd, &c, 1, 0);
  ::close(fd);
}

struct SingleInstanceTest : ::testing::Test {
  testing::TempHome home;
  fs::path dir = home.path("run");
  fs::path sock = dir / "com.havrin.penlume.sock";
  // The folder must be owner-only; the last test shows that a folder others can write is refused.
  void SetUp() override {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  }
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverToTheFirst) {
  Role first_role, second_role;
  // Becoming primary must create the socket with mode 0600.
  auto first = SingleInstance::claim(dir, {{"penlume"}, "/"}, first_role);
  ASSERT_EQ(first_role, Role::Primary);
  ASSERT_TRUE(first);
  struct stat st {};
  ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Inbox inbox;
  first->listen([&](SecondLaunch l) { inbox.add(std::move(l)); });
  auto second = SingleInstance::claim(dir, {{"penlume", "notes.md"}, "/home/u/docs"}, second_role);
  EXPECT_EQ(second_role, Role::HandedOver);
  EXPECT_FALSE(second);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0].args, (std::vector<std::string>{"penlume", "notes.md"}));
  EXPECT_EQ(inbox.got[0].cwd, "/home/u/docs");
}

TEST_F(SingleInstanceTest, MalformedMessagesAreDroppedAndListeningGoesOn) {
  Role role;
  auto first = SingleInstance::claim(dir, {{"penlume"}, "/"}, role);
  ASSERT_TRUE(first);
  Inbox inbox;
  first->listen([&](SecondLaunch l) { inbox.add(std::move(l)); });
  send_raw(sock, "garbage");
  send_raw(sock, "{\"args\": [\"penlume\"], \"cwd\": 1}");
  send_raw(sock, "{\"args\": [\"penlume\", \"ok.md\"], \"cwd\": \"/\"}");
  ASSERT_TRUE(inbox.wait_for(1));
  // The short wait gives a wrongly accepted bad message time to show up before the count is
  // checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(inbox.got.size(), 1u);
  EXPECT_EQ(inbox.got[0].args[1], "ok.md");
}

// Connects and sends one byte now and then, as a slow or hostile local client does.
struct TricklingClient {
  // Sends only an opening brace, so the listener holds an incomplete message open.
  int fd = -1;
  explicit TricklingClient(const fs::path& sock) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof(addr.sun_path) - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_EQ(::send(fd, "{", 1, MSG_NOSIGNAL), 1);
  }
  ~TricklingClient() { ::close(fd); }
  // True once the listener has hung up on it.
  bool dropped(int wait_ms) {
    // Returns false if nothing becomes readable within wait_ms.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return false;
    char c;
    // A read of 0 is an orderly close by the listener.
    ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    // A hang-up with bytes still unread reaches this end as a reset.
    return n == 0 || (n < 0 && errno != EAGAIN);
  }
};

TEST_F(SingleInstanceTest, MoreSlowClientsThanAreServedTogetherStillLetARealHandOverThrough) {
  Role role;
  auto first = SingleInstance::claim(dir, {{"penlume"}, "/"}, role);
  ASSERT_TRUE(first);
  Inbox inbox;
  first->listen([&](SecondLaunch l) { inbox.add(std::move(l)); });
  // More slow clients than are served together.
  std::vector<std::unique_ptr<TricklingClient>> slow;
  // Twelve connections, each holding an incomplete message.
  for (int i = 0; i < 12; ++i) slow.push_back(std::make_unique<TricklingClient>(sock));

  Role second_role;
  // The real hand-over must still be delivered while all of them stay connected.
  auto second = SingleInstance::claim(dir, {{"penlume", "real.md"}, "/"}, second_role);
  EXPECT_EQ(second_role, Role::HandedOver);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0].args[1], "real.md");
}

TEST_F(SingleInstanceTest, AClientThatNeverFinishesIsCutOffAtItsDeadline) {
  Role role;
  auto first = SingleInstance::claim(dir, {{"penlume"}, "/"}, role);
  ASSERT_TRUE(first);
  Inbox inbox;
  first->listen([&](SecondLaunch l) { inbox.add(std::move(l)); });
  TricklingClient slow(sock);
  Role second_role;
  auto second = SingleInstance::claim(dir, {{"penlume", "real.md"}, "/"}, second_role);
  ASSERT_TRUE(inbox.wait_for(1));
  // The hand-over came while the slow client was still connected.
  EXPECT_FALSE(slow.dropped(0));
  // The client keeps sending a byte and waits up to 100 ms, for at most 100 rounds. It must still
  // be cut off, so activity alone does not keep a connection open.
  bool dropped = false;
  for (int i = 0; i < 100 && !dropped; ++i) {
    ::send(slow.fd, " ", 1, MSG_NOSIGNAL);
    dropped = slow.dropped(100);
  }
  EXPECT_TRUE(dropped);
  EXPECT_EQ(inbox.got.size(), 1u);
}

TEST_F(SingleInstanceTest, ASocketLeftByAnEndedInstanceIsReplaced) {
  {
    Role role;
    // The instance ends at the closing brace.
    auto ended = SingleInstance::claim(dir, {{"penlume"}, "/"}, role);
    ASSERT_EQ(role, Role::Primary);
  }
  // symlink_status checks the socket node itself without following it. The node must still be
  // there for the next claim to replace.
  ASSERT_TRUE(fs::exists(fs::symlink_status(sock)));
  Role role;
  auto next = SingleInstance::claim(dir, {{"penlume"}, "/"}, role);
  EXPECT_EQ(role, Role::Primary);
}

// A running instance that is stuck (stopped, hung) holds its lock and socket but never
// answers: the second launch must not wait on it for ever.
TEST_F(SingleInstanceTest, ASecondLaunchThatGetsNoAnswerRunsAlone) {
  // Simulates a live but stuck primary: it holds the lock and a listening socket whose connections
  // are queued and never accepted.
  int lock_fd = ::open((dir / "com.havrin.penlume.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(listen_fd, 8), 0);  // connects are queued, never accepted

  // Starting from Primary proves that claim itself writes Alone.
  Role role = Role::Primary;
  auto got = SingleInstance::claim(dir, {{"penlume", "notes.md"}, "/"}, role);
  EXPECT_EQ(role, Role::Alone);
  EXPECT_FALSE(got);
  ::close(listen_fd);
  ::close(lock_fd);
}

TEST_F(SingleInstanceTest, AFolderOthersCanWriteIsNotUsed) {
  // Mode 0777 on the folder must make claim run alone without creating a socket.
  fs::permissions(dir, fs::perms::all, fs::perm_options::replace);
  Role role;
  auto got = SingleInstance::claim(dir, {{"penlume"}, "/"}, role);
  EXPECT_EQ(role, Role::Alone);
  EXPECT_FALSE(got);
  EXPECT_FALSE(fs::exists(sock));
}

}  // namespace
}  // namespace penlume::shell
