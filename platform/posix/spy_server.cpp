// The node's side of zolt-spy. A spy is only ever written to without waiting: one that does not
// read (stopped, or on a terminal that is scrolled back) is skipped, and is sent the picture as
// it is then once it has room again; one that has gone is dropped. So no spy can hold the node
// up, and between pictures a spy costs the node nothing, since its socket is only one more
// descriptor in the waits.
#include "platform/spy.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/posix/clock.h"
#include "platform/posix/home_remote.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/node_record.h"
#include "platform/posix/screen_picture.h"
#include "platform/posix/spy_path.h"
#include "platform/posix/spy_protocol.h"
#include "platform/posix/spy_server.h"
#include "platform/posix/wait.h"
#include "platform/settings.h"
#include "platform/video.h"

namespace {

constexpr int max_spies = spy_max_wait_fds - 1;
// A spy that has fallen behind holds no more than a few pictures in its socket.
constexpr int send_buffer_bytes = 2 * static_cast<int>(sizeof(SpyPicture));
// Between waits the spies are looked after at the console's repaint rate; the clock is read
// every few cells only.
constexpr long long service_interval_ms = 30;
constexpr int cells_between_clock_checks = 64;
constexpr uint8_t notice_attr = 0x1F;  // bright white on blue, as the status line never is

struct Spy {
  int fd = -1;
  bool behind = false;  // a picture was dropped for it: the next one goes as soon as it has room
  // It has closed its end; what it sent before is still read, as the keyboard makes room, and
  // it is let go at the end of that.
  bool gone = false;
};

struct SpyServer {
  int listen_fd = -1;
  char path[sizeof(sockaddr_un::sun_path)] = {};
  dev_t dev = 0;  // the socket file made, so that an exit removes nothing else
  ino_t ino = 0;
  bool accept_paused = false;  // out of descriptors: the listening socket would poll ready forever
  Spy spies[max_spies];
  int spy_count = 0;
  SpyPicture sent;  // the last picture sent
  bool program_hidden = false;  // a program runs that the screen does not show
  int countdown = 1;
  long long last_service_ms = 0;
};

SpyServer server;

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

void take_picture(SpyPicture& out) {
  ScreenPicture now = video_picture();
  out.cursor_row = now.cursor_row;
  out.cursor_col = now.cursor_col;
  out.monochrome = now.monochrome ? 1 : 0;
  std::memcpy(out.cells, now.cells, sizeof out.cells);
  if (server.program_hidden)
    paint_top_row(out.cells, " zolt: an external program is running; this screen comes back when it ends", notice_attr);
}

void drop(Spy& spy) {
  close(spy.fd);
  spy = Spy();
  --server.spy_count;
  server.accept_paused = false;
}

// MSG_NOSIGNAL: a spy that has gone must not look like the caller's line going (SIGPIPE).
void send_picture(Spy& spy, const SpyPicture& picture) {
  if (spy.gone) return;
  ssize_t sent = send(spy.fd, &picture, sizeof picture, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent == static_cast<ssize_t>(sizeof picture)) spy.behind = false;
  else if (sent < 0 && (would_block() || errno == ENOBUFS)) spy.behind = true;
  else spy.gone = true;
}

void publish() {
  if (server.spy_count == 0) return;
  SpyPicture now;
  take_picture(now);
  if (std::memcmp(&now, &server.sent, sizeof now) == 0) return;
  server.sent = now;
  server.accept_paused = false;
  for (Spy& spy : server.spies)
    if (spy.fd >= 0) send_picture(spy, now);
}

// A spy that is new or was left behind gets the picture as it is now, whole.
void catch_up(Spy& spy) {
  publish();
  if (spy.fd >= 0 && spy.behind) send_picture(spy, server.sent);
}

Spy* spy_of(int fd) {
  for (Spy& spy : server.spies)
    if (spy.fd == fd) return &spy;
  return nullptr;
}

// Only this user's own processes may watch and type: the socket's mode keeps others from
// connecting, and the peer's credentials say who it is even if they got round that (root).
void accept_spies() {
  for (;;) {
    int fd = accept4(server.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (!would_block()) server.accept_paused = true;
      return;
    }
    Spy* slot = spy_of(-1);
    if (slot == nullptr || !spy_peer_is_us(fd)) {
      close(fd);
      continue;
    }
    int size = send_buffer_bytes;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    slot->fd = fd;
    slot->behind = true;
    ++server.spy_count;
    catch_up(*slot);
  }
}

// The call ends exactly as when the line hangs up, through the same signal.
void hang_up() { kill(getpid(), SIGHUP); }

void read_spy(Spy& spy) {
  // A few messages per look, so that a spy that types without end can't hold the node here.
  for (int messages = 0; messages < 4 && spy.fd >= 0; ++messages) {
    if (keyboard_room() < spy_max_keys) return;
    uint8_t message[1 + spy_max_keys];
    ssize_t got = recv(spy.fd, message, sizeof message, MSG_DONTWAIT);
    // A spy that went with pictures unread leaves a reset, reported once, ahead of what it sent.
    if (got < 0 && errno == ECONNRESET) {
      spy.gone = true;
      got = recv(spy.fd, message, sizeof message, MSG_DONTWAIT);
    }
    if (got == 0 || (got < 0 && !would_block())) drop(spy);
    if (got <= 0) return;
    if (message[0] == spy_keys) {
      // While a program runs that the screen does not show, keys have nowhere to go: held, they
      // would run as commands once it ended.
      if (!server.program_hidden) keyboard_push(message + 1, static_cast<size_t>(got - 1));
    } else if (message[0] == spy_hang_up) {
      hang_up();
    }
  }
}

void service_now() { wait_for(WaitAsk{.sources = wait_on(wait_spies), .limit_ms = 0}); }

// Whether a node still listens there: only a refusal makes a socket file stale. A socket that
// can't be reached for any other reason (another user's, another kind) is left alone.
bool still_listening(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  bool listening = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                   (errno != ECONNREFUSED && errno != ENOENT);
  close(fd);
  return listening;
}

bool offer_at(const char* path, char* reason, size_t size) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path, std::strlen(path) + 1);
  struct stat info {};
  if (lstat(path, &info) == 0) {
    // A node killed outright leaves its socket behind; a live one is never taken over.
    if (!S_ISSOCK(info.st_mode)) {
      std::snprintf(reason, size, "%s is in the way", path);
      return false;
    }
    if (still_listening(address)) {
      std::snprintf(reason, size, "%s is in use by another process", path);
      return false;
    }
    if (unlink(path) != 0 && errno != ENOENT) {
      std::snprintf(reason, size, "the stale %s can't be removed: %s", path, std::strerror(errno));
      return false;
    }
  }
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Made 0600 from the start: a chmod after bind would leave a moment in which anyone may connect.
  mode_t saved_mask = umask(0177);
  bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(saved_mask);
  if (!bound || listen(fd, max_spies) != 0 || lstat(path, &info) != 0) {
    std::snprintf(reason, size, "%s can't be made: %s", path, std::strerror(errno));
    if (bound) unlink(path);
    if (fd >= 0) close(fd);
    return false;
  }
  std::memcpy(server.path, path, sizeof server.path);
  server.dev = info.st_dev;
  server.ino = info.st_ino;
  server.listen_fd = fd;
  wait_register(wait_spies, {spy_wait_fds, spy_wait_result, nullptr});
  return true;
}

// The spies of the other machines that share the home directory can't reach the socket: they
// are told where the node runs instead, and whom it serves.
bool tell_other_machines(const char* home, uint8_t node, const char* caller, char* reason, size_t size) {
  NodeRecord record{settings.machine_name, home, caller};
  for (char& c : record.caller)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  int told = std::snprintf(reason, size, "from another machine: ");
  size_t used = told > 0 && static_cast<size_t>(told) < size ? static_cast<size_t>(told) : 0;
  return node_record_start(home, node, record, reason + used, size - used);
}

}  // namespace

bool spy_start(uint8_t node, const char* caller, char* reason, size_t size) {
  if (!settings.spy || server.listen_fd >= 0) return true;
  char home[PATH_MAX];
  SpyPath places[3];
  if (getcwd(home, sizeof home) == nullptr) {
    std::snprintf(reason, size, "the home directory can't be named: %s", std::strerror(errno));
    return false;
  }
  bool remote = dir_is_remote(home, settings.home_remote);
  int count = spy_paths(home, remote, node, places);
  int place = 0;
  while (place < count && !spy_dir_usable(places[place], true)) ++place;
  if (place == count) {
    std::snprintf(reason, size, "no place for its socket fits (see zolt-spy(1))");
    return false;
  }
  if (!offer_at(places[place].path, reason, size)) return false;
  return !remote || tell_other_machines(home, node, caller, reason, size);
}

const char* spy_socket_path() { return server.listen_fd >= 0 ? server.path : nullptr; }

int spy_wait_fds(pollfd* fds, const WaitAsk&) {
  if (server.listen_fd < 0) return 0;
  int count = 0;
  bool keys_fit = keyboard_room() >= spy_max_keys;
  for (const Spy& spy : server.spies) {
    // A spy that has gone polls ready for ever: it is looked at only when its keys would fit.
    if (spy.fd < 0 || (spy.gone && !keys_fit)) continue;
    short events = static_cast<short>((keys_fit ? POLLIN : 0) | (spy.behind && !spy.gone ? POLLOUT : 0));
    fds[count++] = {spy.fd, events, 0};
  }
  if (!server.accept_paused) fds[count++] = {server.listen_fd, POLLIN, 0};
  return count;
}

void spy_wait_result(const pollfd* fds, int count, const WaitAsk&) {
  for (int i = 0; i < count; ++i) {
    short seen = fds[i].revents;
    if (seen == 0) continue;
    if (fds[i].fd == server.listen_fd) {
      accept_spies();
      continue;
    }
    Spy* spy = spy_of(fds[i].fd);
    if (spy == nullptr) continue;
    if (seen & POLLNVAL) {
      drop(*spy);
      continue;
    }
    // What a spy sent before it went still counts (its last keys, a hang-up): it is read to its
    // end, which lets it go, as far as the keyboard takes it now, and the rest later.
    if (seen & (POLLHUP | POLLERR)) spy->gone = true;
    if (seen & (POLLIN | POLLHUP | POLLERR)) read_spy(*spy);
    if (spy->fd >= 0 && !spy->gone && (seen & POLLOUT) && spy->behind) catch_up(*spy);
  }
}

void spy_refresh(bool force) {
  if (server.listen_fd < 0) return;
  if (!force) {
    if (--server.countdown > 0) return;
    server.countdown = cells_between_clock_checks;
    long long now = monotonic_ms();
    if (now - server.last_service_ms < service_interval_ms) return;
    server.last_service_ms = now;
    service_now();
  }
  publish();
}

void spy_ring() {
  uint8_t bell = spy_bell;
  for (Spy& spy : server.spies)
    if (spy.fd >= 0 && !spy.behind && !spy.gone && send(spy.fd, &bell, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
        !would_block() && errno != ENOBUFS)
      spy.gone = true;
}

void spy_program_starts(bool shown) {
  if (shown) return;
  // What led up to the program first, then the same picture under the notice.
  publish();
  server.program_hidden = true;
  publish();
}

void spy_program_ends() { server.program_hidden = false; }

void spy_shutdown() {
  node_record_remove();
  if (server.listen_fd < 0) return;
  struct stat info {};
  if (lstat(server.path, &info) == 0 && info.st_dev == server.dev && info.st_ino == server.ino) unlink(server.path);
  server.listen_fd = -1;
  wait_unregister(wait_spies);
}
