/*
 * Keeps one running instance per user with a lock file and a Unix socket in a private folder.
 * claim tries the lock without waiting. On success it binds the socket and returns the owner of
 * both descriptors; otherwise it sends this launch to the socket and waits for a one-byte answer.
 * listen runs an accepting thread that hands each connection to a detached client thread, bounded
 * by a shared slot count. The Listener is held by shared pointer in every thread, so it outlives
 * the call that made it.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "shell/app_config.h"

namespace penlume::shell {
namespace fs = std::filesystem;
namespace {

// A running instance that holds the lock but is not listening yet is given this long.
constexpr auto kConnectPatience = std::chrono::seconds(3);
// A client gets this long for its whole message, however it trickles the bytes in.
constexpr auto kMessageDeadline = std::chrono::seconds(2);
// Clients served at once; more wait, unaccepted, until one is done or past its deadline.
constexpr int kMaxClients = 8;
// A running instance that took the message but is stuck (stopped, hung) is given this long.
constexpr auto kAckLimit = std::chrono::seconds(5);

std::string base_name() { return AppConfig::identifier; }

std::optional<sockaddr_un> socket_address(const fs::path& p) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path and its trailing NUL; a longer path cannot be addressed.
  if (p.native().size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, p.c_str(), p.native().size() + 1);
  return addr;
}

// Another user must not be able to plant or read the socket.
bool folder_is_private(const fs::path& dir) {
  struct stat st {};
  // lstat does not follow a symlink put in the folder's place; the folder must be a directory
  // owned by this user with no group or other write bit.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool socket_is_ours(const fs::path& p) {
  struct stat st {};
  // Checked before each connect, so only a socket owned by this user is written to.
  return ::lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a zero return fails so
    // the loop cannot spin.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool hand_over(const fs::path& sock, const SecondLaunch& self) {
  auto addr = socket_address(sock);
  if (!addr) return false;
  auto give_up = std::chrono::steady_clock::now() + kConnectPatience;
  // Retries every 20 ms, covering an instance that holds the lock but has not bound yet.
  while (std::chrono::steady_clock::now() < give_up) {
    if (socket_is_ours(sock)) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) == 0) {
        // Bounds both the send and the wait for the answer by 5 s, so a stopped instance cannot
        // hang this launch.
        timeval limit{static_cast<time_t>(kAckLimit.count()), 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        // Shutting the write side gives the reader end of file, which ends the message.
        bool sent = write_all(fd, encode_launch_message(self)) && ::shutdown(fd, SHUT_WR) == 0;
        char ack = 0;
        // Only the byte written after a parsed message counts as handed over.
        bool acknowledged = sent && ::recv(fd, &ack, 1, 0) == 1;
        ::close(fd);
        return acknowledged;
      }
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int bind_listener(const fs::path& sock) {
  auto addr = socket_address(sock);
  if (!addr) return -1;
  ::unlink(sock.c_str());  // left by an instance that ended without removing it
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // umask 0177 makes the socket 0600 from the moment bind creates it.
  mode_t old = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
  ::umask(old);
  // A failure at any step leaves no descriptor open.
  if (bound != 0 || ::chmod(sock.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

std::optional<std::string> read_message(int fd) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + kMessageDeadline;
  std::string bytes;
  char buf[16384];
  for (;;) {
    // The remaining time is recomputed each turn, so many small pieces share one 2 s budget.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    // A client that closes without sending gives an empty string, which the parser rejects.
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
    // Checked after each append, so at most 1 MiB plus one buffer is held.
    if (bytes.size() > kMaxLaunchMessage) return std::nullopt;
  }
}

// What the accepting thread and the client threads share; it lives as long as any of them.
struct Listener {
  std::function<void(SecondLaunch)> on_launch;
  std::mutex deliver;  // launches reach the callback one at a time
  std::mutex slots_mutex;
  std::condition_variable slot_free;
  int clients = 0;

  void take_slot() {
    std::unique_lock<std::mutex> lock(slots_mutex);
    slot_free.wait(lock, [this] { return clients < kMaxClients; });
    ++clients;
  }
  void give_slot() {
    {
      std::lock_guard<std::mutex> lock(slots_mutex);
      --clients;
    }
    slot_free.notify_one();
  }
  void serve(int conn) {
    std::optional<SecondLaunch> launch;
    if (peer_is_same_user(conn)) {
      if (auto bytes = read_message(conn)) launch = parse_launch_message(*bytes);
    }
    // The acknowledgement goes out before delivery, so the sender can end without waiting for the
    // callback.
    if (launch) write_all(conn, "1");
    ::close(conn);
    if (!launch) return;
    // Taken after the connection is closed, so a slow callback holds back only the delivery of
    // later launches.
    std::lock_guard<std::mutex> lock(deliver);
    on_launch(std::move(*launch));
  }
};

}  // namespace

fs::path SingleInstance::folder(const fs::path& fallback) {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && *run && fs::path(run).is_absolute()) return run;
  return fallback;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const fs::path& dir, const SecondLaunch& self, Role& role) {
  role = Role::Alone;
  std::error_code ec;
  // A new folder is made 0700; an existing one is left as it is and must pass the privacy check.
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
  }
  if (!folder_is_private(dir)) return nullptr;
  fs::path lock = dir / (base_name() + ".lock");
  fs::path sock = dir / (base_name() + ".sock");

  // O_NOFOLLOW refuses a symlink at the lock path.
  int lock_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return nullptr;
  // A held lock means another instance runs; the role stays Alone unless it acknowledges.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    if (hand_over(sock, self)) role = Role::HandedOver;
    return nullptr;
  }
  // Bound only while holding the lock, so the unlink inside removes only a socket left without an
  // owner.
  int listen_fd = bind_listener(sock);
  if (listen_fd < 0) {
    ::close(lock_fd);
    return nullptr;
  }
  role = Role::Primary;
  return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, listen_fd));
}

SingleInstance::~SingleInstance() {
  ::close(listen_fd_);
  ::close(lock_fd_);
}

void SingleInstance::listen(std::function<void(SecondLaunch)> on_launch) {
  int fd = listen_fd_;
  auto listener = std::make_shared<Listener>();
  listener->on_launch = std::move(on_launch);
  std::thread([fd, listener] {
    for (;;) {
      listener->take_slot();
      int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        listener->give_slot();
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Any other accept error ends the accepting thread, and later launches are no longer
        // heard.
        return;
      }
      try {
        std::thread([conn, listener] {
          listener->serve(conn);
          listener->give_slot();
        }).detach();
      } catch (const std::system_error&) {
        // No thread for this client: it is dropped and the next one is served.
        ::close(conn);
        listener->give_slot();
      }
    }
  }).detach();
}

}  // namespace penlume::shell
