// An external program's standard streams: the caller's link itself on a raw or serial link, a
// socket pair relayed through the telnet layer on a telnet link (so that the caller's IAC bytes
// never reach the program and its 0xFF bytes reach the caller doubled), the console's terminal
// in a local call. While it runs the carrier is still watched: when the line goes, the
// program's process group is ended and so is the call.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/posix/child_link.h"
#include "platform/posix/clock.h"
#include "platform/posix/fossil_driver.h"
#include "platform/posix/fossil_serial.h"
#include "platform/posix/signals.h"
#include "platform/posix/telnet_codec.h"
#include "platform/posix/terminal.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace {

enum class ChildMode { Local, Stream, Serial, Relay };

constexpr int kill_step_ms = 5000;

ChildMode mode = ChildMode::Local;
int relay_ours = -1;
int relay_child = -1;
bool terminal_given = false;
std::string to_child;

// tcsetpgrp from what may by then be a background group: SIGTTOU must not stop us.
void hand_terminal_to(pid_t group) {
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &saved);
  terminal_given = tcsetpgrp(terminal_fd(), group) == 0 && group != getpgrp();
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void take_terminal_back() {
  if (!terminal_given) return;
  hand_terminal_to(getpgrp());
  terminal_given = false;
}

bool reaped(int pid) {
  int status;
  pid_t done = waitpid(pid, &status, WNOHANG);
  return done == pid || (done < 0 && errno == ECHILD);
}

// A member of the group still running. Members that have ended but wait for their new parent
// to reap them (orphans go to init, which may take its time) no longer count.
bool group_alive(int group) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return kill(-group, 0) == 0;
  bool alive = false;
  while (dirent* entry = readdir(processes)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    FILE* stat = std::fopen(path, "r");
    if (stat == nullptr) continue;
    char text[512];
    size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[length] = '\0';
    // pid (name) state ppid pgrp ...: the name may hold anything, so read after its last ')'.
    const char* close = std::strrchr(text, ')');
    char state = 0;
    int parent = 0, process_group = 0;
    if (close == nullptr || std::sscanf(close + 1, " %c %d %d", &state, &parent, &process_group) != 3) continue;
    if (process_group == group && state != 'Z' && state != 'X') {
      alive = true;
      break;
    }
  }
  closedir(processes);
  return alive;
}

// SIGHUP, then SIGTERM, then SIGKILL, five seconds apart, until nobody of the group is left.
void end_group(int pid) {
  const int steps[] = {SIGHUP, SIGTERM, SIGKILL};
  bool leader_gone = false;
  for (int signal_number : steps) {
    kill(-pid, signal_number);
    long long deadline = monotonic_ms() + kill_step_ms;
    while (monotonic_ms() < deadline) {
      if (!leader_gone) leader_gone = reaped(pid);
      if (leader_gone && !group_alive(pid)) return;
      poll(nullptr, 0, 50);
    }
  }
  if (!leader_gone) waitpid(pid, nullptr, 0);
}

void relay_from_link() {
  uint8_t raw[4096];
  long got = wire_read(fossil_in_end(), raw, sizeof raw);
  if (got < 0) {
    fossil_lose_carrier();
    return;
  }
  uint8_t data[sizeof raw];
  size_t count = telnet_decode(raw, static_cast<size_t>(got), data, sizeof data, true);
  to_child.append(reinterpret_cast<const char*>(data), count);
  while (telnet_has_pending()) {
    count = telnet_decode(nullptr, 0, data, sizeof data, true);
    to_child.append(reinterpret_cast<const char*>(data), count);
  }
}

void relay_to_child() {
  if (to_child.empty()) return;
  ssize_t sent = send(relay_ours, to_child.data(), to_child.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent > 0) {
    to_child.erase(0, static_cast<size_t>(sent));
  } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    to_child.clear();  // the program no longer reads: what the caller types is not for it
  }
}

// The bytes moved, 0 when none are there now, -1 once the program's side is closed.
long relay_from_child() {
  uint8_t data[2048];
  size_t room = wire_queue_room() / 2;
  if (room == 0) return 0;
  ssize_t got = recv(relay_ours, data, room < sizeof data ? room : sizeof data, MSG_DONTWAIT);
  if (got == 0) return -1;
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  telnet_encode(data, static_cast<size_t>(got));
  return got;
}

bool line_gone() { return signals_hangup_seen() || (mode != ChildMode::Local && fossil_carrier_lost()); }

}  // namespace

ChildStreams child_streams_begin() {
  fossil_flush(false);
  signals_defer(true);
  to_child.clear();
  if (!fossil_in_use()) {
    mode = ChildMode::Local;
    console_suspend();
    terminal_restore();
    if (terminal_is_open()) return {terminal_fd(), terminal_fd(), terminal_fd()};
    return {0, 1, 2};
  }
  if (fossil_is_telnet()) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
      mode = ChildMode::Relay;
      relay_ours = pair[0];
      relay_child = pair[1];
      return {relay_child, relay_child, relay_child};
    }
  }
  WireEnd in = fossil_in_end(), out = fossil_out_end();
  mode = settings.link == LinkKind::Serial ? ChildMode::Serial : ChildMode::Stream;
  if (mode == ChildMode::Serial) serial_set_blocking(in.fd, true);
  return {in.fd, out.fd, out.fd};
}

void child_wait(int pid) {
  // The program makes itself a group leader too; doing it here as well closes the race in which
  // a signal to the group would find no group yet.
  setpgid(pid, pid);
  if (mode == ChildMode::Local && terminal_is_open()) hand_terminal_to(pid);
  if (relay_child >= 0) {
    close(relay_child);
    relay_child = -1;
  }
  int process_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool child_output_open = mode == ChildMode::Relay;
  WireEnd in = fossil_in_end(), out = fossil_out_end();
  for (;;) {
    if (reaped(pid)) break;
    if (line_gone()) {
      end_group(pid);
      take_terminal_back();
      dos_exit_immediate(200);
    }
    pollfd fds[6];
    int count = 0;
    fds[count++] = {process_fd, POLLIN, 0};
    fds[count++] = {signals_wake_fd(), POLLIN, 0};
    int link_first = count;
    switch (mode) {
      case ChildMode::Local:
        break;
      case ChildMode::Stream:
      case ChildMode::Serial:
        // Only hang-ups are asked for: the bytes themselves belong to the program now.
        fds[count++] = {in.fd, POLLRDHUP, 0};
        if (out.fd != in.fd) fds[count++] = {out.fd, 0, 0};
        break;
      case ChildMode::Relay:
        telnet_finish_output();
        wire_push();
        fds[count++] = {in.fd, static_cast<short>(to_child.size() < 65536 ? POLLIN : 0), 0};
        // Once the program has closed its side there is nothing to wait for on it: a closed
        // socket polls ready for ever.
        fds[count++] = {child_output_open || !to_child.empty() ? relay_ours : -1,
                        static_cast<short>((child_output_open && wire_queue_room() > 4096 ? POLLIN : 0) |
                                           (to_child.empty() ? 0 : POLLOUT)),
                        0};
        fds[count++] = {out.fd, static_cast<short>(wire_pending() ? POLLOUT : 0), 0};
        break;
    }
    // The program's end, the line and the signals all wake the poll; only a serial line's DCD
    // and a kernel without pidfd need looks.
    int timeout = process_fd < 0 ? 100 : (mode == ChildMode::Serial ? 250 : -1);
    poll(fds, static_cast<nfds_t>(count), timeout);
    switch (mode) {
      case ChildMode::Local:
        break;
      case ChildMode::Stream:
      case ChildMode::Serial:
        for (int i = link_first; i < count; ++i)
          if (fds[i].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) fossil_lose_carrier();
        fossil_watch_carrier(false);
        break;
      case ChildMode::Relay:
        if (fds[link_first].revents & (POLLIN | POLLHUP | POLLERR)) relay_from_link();
        if (fds[link_first].revents & POLLNVAL) fossil_lose_carrier();
        if (fds[link_first + 1].revents & POLLOUT) relay_to_child();
        if ((fds[link_first + 1].revents & (POLLIN | POLLHUP)) && relay_from_child() < 0) child_output_open = false;
        if (!child_output_open && (fds[link_first + 1].revents & (POLLHUP | POLLERR))) to_child.clear();
        wire_push();
        break;
    }
  }
  // What the program wrote just before it ended still goes to the caller.
  if (mode == ChildMode::Relay && child_output_open)
    while (relay_from_child() > 0) wire_push();
  if (process_fd >= 0) close(process_fd);
  take_terminal_back();
  fossil_flush(false);
}

void child_streams_end() {
  if (relay_child >= 0) close(relay_child);
  if (relay_ours >= 0) close(relay_ours);
  relay_child = relay_ours = -1;
  to_child.clear();
  switch (mode) {
    case ChildMode::Local:
      terminal_raw();
      console_resume();
      break;
    case ChildMode::Serial:
      serial_set_blocking(fossil_in_end().fd, false);
      break;
    case ChildMode::Stream:
    case ChildMode::Relay:
      break;
  }
  mode = ChildMode::Local;
  signals_defer(false);
  if (signals_hangup_seen() || fossil_carrier_lost()) dos_exit_immediate(200);
}
