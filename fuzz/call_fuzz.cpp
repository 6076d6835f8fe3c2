// Whole calls: the program started as the BBS starts it, on node 1 of a small board written from
// the input, and the caller's keys from the input over a socket pair, until the call ends by
// itself (EXIT) or the line is hung up because the keys have run out. Every command is in reach:
// DIR, TYPE and its pauses, COPY through the protocol menu, WHO, CHAT, the batch menu, PROMPT,
// SYSOP and the sysop's commands, and the node messages.
//
// Each call runs in a child forked for it, so that it starts from the program's first state
// and may end the way the program ends, through exit(), _exit() or a signal, while its coverage
// reaches libFuzzer through shared_coverage.h. The parent is the caller: it sends the keys when
// the child waits for them (idle_watch.h), takes all it sends, and removes the board afterwards.
// With ZOLT_FUZZ_SHOW set, what the caller is sent goes to standard error (to replay an input).
// A child that does not end with 1 or 200 is a crash of this process, with the child's own
// report (the sanitizer's, say) above it.
//
// Confinement: drive C: is the board's directory, the only drive; the command interpreter is
// echo, which shows the lines it is given and never runs them, so that neither a sysop's
// COMMAND nor a menu line can reach outside the board.
//
// Input: the keys, after up to seven sections that each end with a NUL byte; a section that is
// not there keeps its default. In this order: the drop file's lines (the speed is chosen from a
// list by the first byte of its line, so that the call is always a remote one; a tenth line, the
// graphics field that the program skips, that begins with V makes the caller's terminal a vt
// one), autoexec.000,
// batch.bbs, protocol.bbs, files.bbs, the text file READ.ME, and the body of the node message
// NODE2.1 found at the start (none when empty). After the seventh NUL the keys may hold NULs.
// In the keys, 0xFE 0xFE and one more byte wait until the program waits for the caller and then
// drop a message (m: NODE3.1 to this node, a: NODE4.255 to all) or do nothing (any other byte).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include "fuzz_tree.h"
#include "idle_watch.h"
#include "shared_coverage.h"
#include "shell/startup.h"

namespace {

constexpr size_t max_keys = 4096;
constexpr size_t max_file = 8192;
constexpr size_t max_marks = 64;
constexpr int link_fd = 10;  // the call's end of the link, the same in every run
constexpr int orderly_end = 1, line_gone = 200;
// A message dropped while the program waits at the prompt wakes it; the parent waits for it to be
// taken (the wait after it), but no longer than this should that wake go astray. Elsewhere (a
// pause, CHAT) the program looks for messages only at its next prompt, and nothing is waited for.
constexpr int message_wait_ms = 200;

struct Mark {
  size_t at;   // offset in the keys
  char drop;   // 'm', 'a' or 0
};

struct Board {
  std::string sections[7];
  bool present[7] = {};
  std::string keys;
  std::vector<Mark> marks;
  bool vt = false;
};

Board parse(const uint8_t* data, size_t size) {
  Board board;
  std::vector<size_t> nuls;
  for (size_t i = 0; i < size && nuls.size() < 7; ++i)
    if (data[i] == 0) nuls.push_back(i);
  size_t at = 0;
  for (size_t section = 0; section < nuls.size(); ++section) {
    board.sections[section].assign(reinterpret_cast<const char*>(data + at), std::min(nuls[section] - at, max_file));
    board.present[section] = true;
    at = nuls[section] + 1;
  }
  for (size_t i = at; i < size && board.keys.size() < max_keys; ++i) {
    if (data[i] == 0xFE && i + 2 < size && data[i + 1] == 0xFE && board.marks.size() < max_marks) {
      char op = static_cast<char>(data[i + 2]);
      board.marks.push_back({board.keys.size(), op == 'm' || op == 'a' ? op : '\0'});
      i += 2;
      continue;
    }
    board.keys += static_cast<char>(data[i]);
  }
  return board;
}

// The drop file's lines as the input gives them, each kept to one field (no CR, no Ctrl-Z, far
// from the field reader's limit), and a speed that is never a local call: a local call would
// wait on a keyboard that this target does not have.
std::string drop_file(Board& board) {
  static const char* const defaults[11] = {"FUZZ BBS", "Sam",  "Sysop", "COM2",      "2400", "0",
                                           "Carl",     "Caller", "TOWN", "1", "50"};
  static const char* const speeds[] = {"2400", "115200", "4294967295", "99999999999", "300", "-1"};
  std::vector<std::string> lines;
  if (board.present[0]) {
    std::string line;
    for (char c : board.sections[0] + "\n") {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else if (c != '\r' && c != 0x1a && line.size() < 100) {
        line += c;
      }
    }
  }
  std::string text;
  for (size_t i = 0; i < 11; ++i) {
    std::string line = i < lines.size() ? lines[i] : defaults[i];
    if (i == 4 && board.present[0]) line = speeds[(line.empty() ? 0 : static_cast<uint8_t>(line[0])) % std::size(speeds)];
    if (i == 9) board.vt = !line.empty() && (line[0] == 'V' || line[0] == 'v');
    text += line + "\r\n";
  }
  return text;
}

std::string section_or(const Board& board, int index, const char* fallback) {
  return board.present[index] ? board.sections[index] : fallback;
}

const std::string& run_dir() {
  static const std::string dir = fuzz_tree::path("run");
  return dir;
}

void write_board(Board& board) {
  std::error_code ignored;
  std::filesystem::remove_all(run_dir(), ignored);
  for (const char* dir : {"run/tmp", "run/c/home", "run/c/files/GAMES", "run/c/files/EMPTY", "run/c/outside"})
    fuzz_tree::make_dir(dir);
  fuzz_tree::write("run/c/home/dorinfo1.def", drop_file(board));
  fuzz_tree::write("run/c/home/dorinfo2.def", "OTHER BBS\r\nSam\r\nSysop\r\nCOM1\r\n0\r\n0\r\nOla\r\nOther\r\nX\r\n1\r\n9\r\n");
  fuzz_tree::write("run/c/home/autoexec.000", section_or(board, 1, "PROMPT $p$g \r\n"));
  fuzz_tree::write("run/c/home/batch.bbs", section_or(board, 2, "GAME Play the game%GAME.EXE %N %B %P\r\nTWO Two at once%ONE%ETWO\r\n"));
  fuzz_tree::write("run/c/home/protocol.bbs", section_or(board, 3, "Z Zmodem%SZ %B\r\nX Xmodem%SX\r\n"));
  fuzz_tree::write("run/c/home/ztuser.hlp", "DIR CD TYPE COPY WHO CHAT BATCH PROMPT SYSOP EXIT\r\n");
  if (board.present[6] && !board.sections[6].empty()) fuzz_tree::write("run/c/home/NODE2.1", board.sections[6]);
  fuzz_tree::write("run/c/files/files.bbs", section_or(board, 4, "READ.ME  The text\r\nGAMES  Games\r\n"));
  fuzz_tree::write("run/c/files/READ.ME", section_or(board, 5, "Hello\r\n\x1b[1mbold\x1b[0m\r\n"));
  fuzz_tree::write("run/c/files/a long name.txt", "long\r\n");
  fuzz_tree::write("run/c/files/GAMES/DOOM.EXE", "MZ");
  fuzz_tree::write("run/c/files/GAMES/dirs.bbs", "..  Up\r\n");
  fuzz_tree::write("run/c/outside/SECRET.TXT", "not for callers\r\n");
  // Inside the drive, outside the start directory: the caller must not get through it.
  fuzz_tree::symlink("../outside", "run/c/files/OUT");
}

// A message as zolt(5) asks writers to leave one: written under another name, then renamed. The
// sysop may have removed the home directory or put something in the way: then there is none.
void drop_message(char kind) {
  std::string temporary = fuzz_tree::path("run/c/home/message.tmp");
  std::string name = fuzz_tree::path(kind == 'm' ? "run/c/home/NODE3.1" : "run/c/home/NODE4.255");
  static const char text[] = "A word from another node\r\n";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  bool written = write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
  close(fd);
  if (!written || std::rename(temporary.c_str(), name.c_str()) != 0) unlink(temporary.c_str());
}

[[noreturn]] void run_child(int socket, bool vt) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  shared_coverage::share_in_child();
  // The sanitizer's report is the child's, and ends it with a code of its own.
  __sanitizer_set_death_callback([] { _exit(98); });
  // The fuzzer's own handlers would report the child's ends as the fuzzer's.
  for (int sig : {SIGINT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGABRT, SIGILL, SIGXFSZ, SIGPIPE, SIGHUP})
    signal(sig, SIG_DFL);
  // exit() ends the call here, before the fuzzer's handler that takes any exit for a crash.
  std::atexit([] { _exit(orderly_end); });
  if (dup2(socket, link_fd) != link_fd) _exit(97);
  close(socket);
  idle_watch::watch_in_child(link_fd);
  std::string home = fuzz_tree::path("run/c/home");
  setenv("ZOLT_LINK", ("fd:" + std::to_string(link_fd)).c_str(), 1);
  setenv("ZOLT_DRIVE_C", fuzz_tree::path("run/c").c_str(), 1);
  setenv("ZOLT_CONSOLE", "none", 1);
  setenv("ZOLT_SPY", "off", 1);
  setenv("ZOLT_CALLER_TERMINAL", vt ? "vt" : "ansi-bbs", 1);
  setenv("COMSPEC", access("/bin/echo", X_OK) == 0 ? "/bin/echo" : "/usr/bin/echo", 1);
  setenv("TMPDIR", fuzz_tree::path("run/tmp").c_str(), 1);
  setenv("PWD", home.c_str(), 1);
  if (chdir(home.c_str()) != 0) _exit(97);
  char name[] = "zolt", node[] = "1", password[] = "secret", start[] = "C:\\FILES";
  char* argv[] = {name, node, password, start, nullptr};
  start_call(4, argv);
  _exit(96);  // the command loop never returns
}

// The parent's side of one call: the caller, sending keys at the marks, and taking all output.
class Caller {
 public:
  Caller(const Board& board, int socket, int pidfd) : board(board), socket(socket), pidfd(pidfd) {
    show_output = std::getenv("ZOLT_FUZZ_SHOW") != nullptr;
  }

  void run() {
    for (;;) {
      bool sending = unsent() && !awaiting_message;
      // At the end of the output only the child's end is waited for.
      pollfd fds[3] = {{output_ended ? -1 : socket, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
                       {idle_watch::state().notice_read, POLLIN, 0},
                       {pidfd, POLLIN, 0}};
      int timeout = -1;
      if (awaiting_message) timeout = std::max(0, message_wait_ms - static_cast<int>(elapsed_ms(message_sent)));
      poll(fds, 3, timeout);
      take_output();
      if (fds[2].revents & POLLIN) return;
      bool noticed = false;
      if (fds[1].revents & POLLIN) noticed = drain_notices();
      if (awaiting_message && (noticed || elapsed_ms(message_sent) >= message_wait_ms)) awaiting_message = false;
      if (unsent() && !awaiting_message) send_some();
      // A mark with no keys before the next one is passed at once.
      while (!unsent() && !awaiting_message && !hung_up && idle_watch::idle_now()) next_step();
    }
  }

 private:
  static long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
  }
  static long long elapsed_ms(long long since) { return now_ms() - since; }

  bool unsent() const { return sent < segment_end; }

  void take_output() {
    char sink[65536];
    ssize_t n;
    while ((n = read(socket, sink, sizeof sink)) > 0)
      if (show_output) [[maybe_unused]] ssize_t ignored = write(2, sink, static_cast<size_t>(n));
    if (n == 0) output_ended = true;
  }

  bool drain_notices() {
    char sink[64];
    bool any = false;
    while (read(idle_watch::state().notice_read, sink, sizeof sink) > 0) any = true;
    return any;
  }

  void send_some() {
    ssize_t n = idle_watch::write_keys(socket, board.keys.data() + sent, segment_end - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    }
  }

  // The program waits with every key so far taken: on to the next mark, or hang up.
  void next_step() {
    if (sent >= board.keys.size() && next_mark >= board.marks.size()) {
      shutdown(socket, SHUT_WR);
      hung_up = true;
      return;
    }
    char drop = '\0';
    if (next_mark < board.marks.size() && board.marks[next_mark].at <= sent) drop = board.marks[next_mark++].drop;
    segment_end = next_mark < board.marks.size() ? board.marks[next_mark].at : board.keys.size();
    if (drop != '\0') {
      drain_notices();
      drop_message(drop);
      if (idle_watch::idle_watches_more()) {
        awaiting_message = true;
        message_sent = now_ms();
        return;
      }
    }
    if (unsent()) send_some();
  }

  const Board& board;
  int socket, pidfd;
  size_t sent = 0, segment_end = 0, next_mark = 0;
  bool hung_up = false, awaiting_message = false, show_output = false, output_ended = false;
  long long message_sent = 0;
};

// The board's directory bears the process's number, so that one left by a process that was
// ended without its exit handlers (a timeout, an interrupt, a crash) is removed by the next.
void make_root() {
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string prefix = "zolt-call-fuzz-";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
    std::string name = entry.path().filename();
    if (name.rfind(prefix, 0) != 0) continue;
    pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ignored);
  }
  std::string root = base + "/" + prefix + std::to_string(getpid());
  std::filesystem::remove_all(root, ignored);
  if (mkdir(root.c_str(), 0700) != 0) fuzz_tree::fail("mkdir " + root);
  fuzz_tree::root_storage() = root;
  std::atexit(fuzz_tree::remove_root);
}

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  make_root();
  shared_coverage::prepare();
  idle_watch::prepare();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  Board board = parse(data, size);
  write_board(board);
  idle_watch::reset();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  int size_wanted = 1 << 20;
  for (int fd : pair) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size_wanted, sizeof size_wanted);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size_wanted, sizeof size_wanted);
  }
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(pair[0]);
    run_child(pair[1], board.vt);
  }
  close(pair[1]);
  fcntl(pair[0], F_SETFL, O_NONBLOCK);
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) std::abort();
  Caller(board, pair[0], pidfd).run();
  int status = 0;
  waitpid(pid, &status, 0);
  close(pidfd);
  close(pair[0]);
  shared_coverage::take_from_child();
  std::error_code ignored;
  std::filesystem::remove_all(run_dir(), ignored);
  if (std::getenv("ZOLT_FUZZ_SHOW") != nullptr) std::fprintf(stderr, "\r\n[call: wait status %#x]\n", status);
  bool orderly = WIFEXITED(status) && (WEXITSTATUS(status) == orderly_end || WEXITSTATUS(status) == line_gone);
  if (!orderly) {
    if (WIFEXITED(status))
      std::fprintf(stderr, "call: the program ended with code %d\n", WEXITSTATUS(status));
    else
      std::fprintf(stderr, "call: the program was killed by signal %d\n", WTERMSIG(status));
    // The fuzzer's crash handler ends the process without the exit handlers that remove it.
    fuzz_tree::remove_root();
    std::abort();
  }
  return 0;
}
