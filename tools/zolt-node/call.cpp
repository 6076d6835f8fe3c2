#include "call.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drop_file.h"

namespace {

volatile sig_atomic_t child_pid = 0;

void pass_on(int signal_number) {
  if (child_pid > 0) kill(child_pid, signal_number);
}

const int passed_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The zolt installed beside this program; else the one on PATH.
std::string default_zolt() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/') + 1) + "zolt";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "zolt";
}

// Any local user can read zolt's command line, so the password goes to it on a pipe whose read
// end zolt inherits (ZOLT_PASSWORD_FD). It is far smaller than a pipe holds, so the write never
// waits for zolt. The read end, close-on-exec until the spawn clears it for zolt alone, or -1.
int hand_over_password(const std::string& password) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  std::string line = password + "\n";
  bool written = write(ends[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(ends[1]);
  // Above the standard streams, which zolt never takes a password from.
  int inherited = written ? fcntl(ends[0], F_DUPFD_CLOEXEC, 3) : -1;
  close(ends[0]);
  return inherited;
}

// What zolt is told beside its arguments, in zolt-node's own environment, which serves nothing
// else.
void set_zolt_environment(const NodeOptions& options, const NodeLock& lock, int password_fd) {
  // A DOOR32.SYS names the telnet connection itself; any other link is named by ZOLT_LINK.
  std::string link = link_setting(options.link);
  if (options.drop_file == DropChoice::Door32 && link == "telnet")
    unsetenv("ZOLT_LINK");
  else
    setenv("ZOLT_LINK", link.c_str(), 1);
  if (options.drop_file != DropChoice::Dorinfo)
    setenv("ZOLT_DROP_FILE", drop_file_path(options.home, lock.node, options).c_str(), 1);
  else
    unsetenv("ZOLT_DROP_FILE");
  // A caller of a port of our own is as likely on xterm or PuTTY as on a BBS terminal: telnet
  // tells which, unless the sysop has said.
  setenv("ZOLT_CALLER_TERMINAL", "auto", 0);
  setenv("ZOLT_PASSWORD_FD", std::to_string(password_fd).c_str(), 1);
}

// zolt started as a vfork would: no copy of zolt-node's memory is made for a child that only
// execs, and a zolt that can't be run is known here, with the system's reason. The child gets
// the signals' defaults and the mask of before the block, and two descriptors beside the
// standard ones: the node's lock, which it shares so that the node stays taken while it runs
// even if zolt-node is gone, and the password's pipe. The child's id, or -1 with errno.
pid_t spawn_zolt(const std::string& zolt, char* const* args, const NodeLock& lock, int password_fd,
                 const sigset_t& saved_mask) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // A descriptor given to itself loses its close-on-exec in the child only.
  posix_spawn_file_actions_adddup2(&actions, lock.fd, lock.fd);
  posix_spawn_file_actions_adddup2(&actions, password_fd, password_fd);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : passed_signals) sigaddset(&defaults, signal_number);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &saved_mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int failed = zolt.find('/') == std::string::npos
                   ? posix_spawnp(&pid, zolt.c_str(), &actions, &attributes, args, environ)
                   : posix_spawn(&pid, zolt.c_str(), &actions, &attributes, args, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    return -1;
  }
  return pid;
}

// Once zolt runs, the connection is its alone: the line closes as soon as zolt ends, while
// zolt-node removes the drop file and writes its line. Standard error goes too when it is the
// connection (xinetd), whose lines go to the system log from the start.
void let_go_of_connection(bool error_is_connection) {
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return;
  for (int fd = 0; fd <= (error_is_connection ? 2 : 1); ++fd)
    if (fd != null_fd) dup2(null_fd, fd);
  if (null_fd > 2) close(null_fd);
}

// In the child, between fork and exec: a call on a link of its own (a web caller's socket).
[[noreturn]] void start_zolt_on(const NodeOptions& options, const NodeLock& lock, const OwnLink& own_link) {
  for (int signal_number : passed_signals) signal(signal_number, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A server of many calls holds every other caller's connection: zolt inherits only its own,
  // and the node's lock, which it shares so that the node stays taken while it runs.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  fcntl(lock.fd, F_SETFD, 0);
  fcntl(own_link.fd, F_SETFD, 0);
  int null = open("/dev/null", O_RDONLY);
  if (null > 0) {
    dup2(null, 0);
    close(null);
  }
  if (options.drop_file != DropChoice::Dorinfo)
    setenv("ZOLT_DROP_FILE", drop_file_path(options.home, lock.node, options).c_str(), 1);
  else
    unsetenv("ZOLT_DROP_FILE");
  setenv("ZOLT_LINK", ("fd:" + std::to_string(own_link.fd)).c_str(), 1);
  setenv("ZOLT_CALLER_TERMINAL", own_link.terminal, 1);
  setenv("ZOLT_CALLER_CHARSET", own_link.charset, 1);
  int password_fd = hand_over_password(options.password);
  if (password_fd < 0 || fcntl(password_fd, F_SETFD, 0) != 0) {
    std::fprintf(stderr, "zolt-node: can't hand the sysop password to zolt\n");
    _exit(127);
  }
  setenv("ZOLT_PASSWORD_FD", std::to_string(password_fd).c_str(), 1);
  std::string node = std::to_string(lock.node);
  std::string zolt = options.zolt.empty() ? default_zolt() : options.zolt;
  std::vector<char*> args = {const_cast<char*>("zolt"), node.data(), const_cast<char*>("-"),
                             const_cast<char*>(options.start_dir.c_str()), nullptr};
  if (zolt.find('/') == std::string::npos)
    execvp(zolt.c_str(), args.data());
  else
    execv(zolt.c_str(), args.data());
  std::fprintf(stderr, "zolt-node: can't run %s: %s\n", zolt.c_str(), std::strerror(errno));
  _exit(127);
}

}  // namespace

namespace {

// The peer's address as text and its port; an empty address when standard input is no
// network socket.
std::string peer(unsigned& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  port = 0;
  if (getpeername(0, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto* inet = reinterpret_cast<sockaddr_in*>(&address);
    inet_ntop(AF_INET, &inet->sin_addr, text, sizeof text);
    port = ntohs(inet->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* inet6 = reinterpret_cast<sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &inet6->sin6_addr, text, sizeof text);
    port = ntohs(inet6->sin6_port);
  }
  return text;
}

}  // namespace

std::string peer_address() {
  unsigned port;
  return peer(port);
}

std::string peer_endpoint() {
  unsigned port;
  std::string address = peer(port);
  if (address.empty()) return "local";
  if (address.find(':') != std::string::npos) address = "[" + address + "]";
  return address + ":" + std::to_string(port);
}

const char* link_setting(LinkChoice choice) {
  if (choice == LinkChoice::Telnet) return "telnet";
  if (choice == LinkChoice::Raw) return "stdio";
  struct stat info {};
  return fstat(0, &info) == 0 && S_ISSOCK(info.st_mode) ? "telnet" : "stdio";
}

void send_without_delay() {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(0, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (address.ss_family != AF_INET && address.ss_family != AF_INET6))
    return;
  int on = 1;
  setsockopt(0, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int run_zolt(const NodeOptions& options, const NodeLock& lock, bool error_is_connection, std::string& outcome) {
  outcome = "zolt did not start";
  int password_fd = hand_over_password(options.password);
  if (password_fd < 0) {
    std::fprintf(stderr, "zolt-node: can't hand the sysop password to zolt\n");
    return 127;
  }
  set_zolt_environment(options, lock, password_fd);
  std::string node = std::to_string(lock.node);
  std::string zolt = options.zolt.empty() ? default_zolt() : options.zolt;
  std::vector<char*> args = {const_cast<char*>("zolt"), node.data(), const_cast<char*>("-"),
                             const_cast<char*>(options.start_dir.c_str()), nullptr};

  // The signals wait until the child is known, so none is lost between the spawn and the handler.
  sigset_t passed, saved;
  sigemptyset(&passed);
  for (int signal_number : passed_signals) sigaddset(&passed, signal_number);
  sigprocmask(SIG_BLOCK, &passed, &saved);
  struct sigaction action {};
  action.sa_handler = pass_on;
  sigemptyset(&action.sa_mask);
  for (int signal_number : passed_signals) sigaction(signal_number, &action, nullptr);

  pid_t pid = spawn_zolt(zolt, args.data(), lock, password_fd, saved);
  int spawn_error = errno;
  close(password_fd);
  if (pid < 0) {
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    std::fprintf(stderr, "zolt-node: can't run %s: %s\n", zolt.c_str(), std::strerror(spawn_error));
    return 127;
  }
  child_pid = pid;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  let_go_of_connection(error_is_connection);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  child_pid = 0;
  // A system whose spawn tells of a failed exec only by the child's exit code; zolt itself never
  // ends with it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return 127;
  if (WIFEXITED(status)) {
    outcome = "exit " + std::to_string(WEXITSTATUS(status));
    return WEXITSTATUS(status);
  }
  outcome = "signal " + std::to_string(WTERMSIG(status));
  return 128 + WTERMSIG(status);
}

pid_t start_call(const NodeOptions& options, const NodeLock& lock, const OwnLink& link) {
  pid_t pid = fork();
  if (pid == 0) start_zolt_on(options, lock, link);
  return pid;
}
