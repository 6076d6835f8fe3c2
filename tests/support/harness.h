#pragma once
// Test support: real temporary trees, and the real zolt binary with its line on a socket pair or a
// pseudo-terminal.
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A temporary directory tree, removed with everything in it at the end of the test.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const;
  void write(const std::string& relative, const std::string& content) const;  // parents made as needed
  std::string read(const std::string& relative) const;
  void make_dir(const std::string& relative) const;
  void symlink(const std::string& target, const std::string& relative) const;
  void set_mtime(const std::string& relative, int year, int month, int day, int hour = 12, int minute = 0) const;

 private:
  std::string root_;
};

struct ZoltOptions {
  std::vector<std::string> args = {};  // the program's arguments (node, password, start directory)
  std::string cwd = {};                // the home directory
  std::vector<std::pair<std::string, std::string>> env = {};  // added to a clean environment
  // Another program started exactly as zolt is (benchmarks' baselines); empty: zolt.
  std::string binary = {};
  // How the caller's line reaches the program; ZOLT_LINK follows unless env sets it itself.
  //  socket: the other end of the test's socket pair is descriptor 3 (fd:3);
  //  stdio: that socket is standard input and output (stdio), as most BBSes start a door;
  //  terminal: `terminal` (a pseudo-terminal's slave) is standard input and output and the
  //    controlling terminal of a session of its own (stdio);
  //  none: no link descriptor at all;
  //  served: `served` (a connection the test accepted, as inetd hands one over) is standard input
  //    and output; no ZOLT_ variable is added, and the descriptor is closed here once the child
  //    has it.
  enum class Link { Socket, Stdio, Terminal, None, Served } link = Link::Socket;
  std::string terminal = {};
  int served = -1;
  // With served: the descriptor number that the connection is given instead of standard input
  // and output (which are then /dev/null), as a host hands a door its socket by number.
  int served_at = -1;
  // The user (and group of the same number) the program runs as; -1: this process's. Needs root.
  int user = -1;
  // The console is off (ZOLT_CONSOLE=none) unless env names one or this leaves the choice to
  // the program.
  bool program_picks_console = false;
  // Standard error is the caller's line too, as some BBSes start doors; standard_error() then
  // has nothing.
  bool error_on_link = false;
};

// What arrives on one descriptor, as the tests read it.
class Incoming {
 public:
  // hang_up_ends: a read that gives nothing ends the wait (a socket); a pseudo-terminal's master
  // reads nothing until its slave is opened, so it waits on.
  explicit Incoming(bool hang_up_ends) : hang_up_ends_(hang_up_ends) {}
  // Bytes until needle appears (returns everything read by this call, needle included, and what
  // an earlier take_until kept) or the timeout passes (returns what arrived, without throwing).
  std::string read_until(int fd, const std::string& needle, int timeout_ms);
  // The bytes up to and including needle; what came behind it is kept for the next call.
  std::string take_until(int fd, const std::string& needle, int timeout_ms);

 private:
  bool hang_up_ends_;
  std::string pending_;
};

// One running zolt process, in a process group of its own. Standard error is captured.
class ZoltProcess {
 public:
  explicit ZoltProcess(const ZoltOptions& options);
  ~ZoltProcess();
  ZoltProcess(const ZoltProcess&) = delete;
  ZoltProcess& operator=(const ZoltProcess&) = delete;

  pid_t pid() const { return pid_; }
  int peer() const { return peer_; }
  // The link's bytes, read as Incoming reads them.
  std::string read_until(const std::string& needle, int timeout_ms = 5000) {
    return incoming_.read_until(peer_, needle, timeout_ms);
  }
  std::string take_until(const std::string& needle, int timeout_ms = 5000) {
    return incoming_.take_until(peer_, needle, timeout_ms);
  }
  // Everything that arrives within ms.
  std::string read_for(int ms) { return read_until("", ms); }
  void send(const std::string& bytes);
  void close_peer();
  // The exit code (128 + signal when killed by one), or -1 after the timeout (the process is then killed).
  int wait_exit(int timeout_ms = 5000);
  std::string standard_error();
  // Still running; peeks without reaping, so that wait_exit still sees the exit.
  bool running() const;

 private:
  pid_t pid_ = -1;
  int peer_ = -1;
  Incoming incoming_{true};
  int error_fd_ = -1;
  std::string error_text_;
  int status_ = -1;
};

// Asks the condition again every few milliseconds until it holds (true) or limit_ms has passed
// (false): for what a test can look at but not be told of, such as a file another process makes.
bool wait_for(const std::function<bool()>& condition, int limit_ms = 5000);

// The local screen as the process dumps it to path on SIGUSR1 (ZOLT_SCREEN_DUMP): 25 text rows,
// "--", 25 rows of attributes in hexadecimal, "cursor ROW COL". The dump is renamed into place
// whole, so its name appearing is the sign that it is done. Empty if none came within limit_ms.
std::string fetch_screen_dump(pid_t pid, const std::string& path, int limit_ms = 5000);

// What a call is greeted with, up to its first prompt: the clear (home: what the caller's
// terminal is sent to go to the top row after it), the version and the line's node and speed.
std::string greeting_text(unsigned node = 1, unsigned com = 2, unsigned baud = 2400, const std::string& home = "");

// count lines "word 1", "word 2", ..., each ended by CR LF, as a text file on the board holds them.
std::string numbered_lines(const std::string& word, int count);

// Runs the binary to its end with the options (no link input) and gives the exit code.
int run_zolt(const ZoltOptions& options, std::string* error_output = nullptr, int timeout_ms = 5000);

// Environment entries that preload the shared library into the binary (the sanitizer build's
// check that its runtime comes first is turned off).
std::vector<std::pair<std::string, std::string>> preload_env(const std::string& library);
// Environment entries that run the binary under libfaketime at the given FAKETIME value
// (e.g. "1994-04-12 19:20:51" for a frozen clock).
std::vector<std::pair<std::string, std::string>> faketime_env(const std::string& when);

// Sends input at once and gathers everything the link carries until the process ends
// (at most 8 s); input normally ends with "EXIT\r".
std::string run_transcript(const ZoltOptions& options, const std::string& input, int* exit_code = nullptr);

// What a shell command prints on its standard output.
std::string run(const std::string& command);
// The text as one word for the shell, whatever it holds.
std::string shell_quoted(const std::string& text);

// A pseudo-terminal whose slave plays the caller's serial line or a terminal; the test holds the
// master, which no program it starts inherits (closing it is the line going down).
class PtyLine {
 public:
  PtyLine();
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& slave() const { return slave_; }
  int master() const { return master_; }
  std::string read_until(const std::string& needle, int timeout_ms = 5000) {
    return incoming_.read_until(master_, needle, timeout_ms);
  }
  std::string take_until(const std::string& needle, int timeout_ms = 5000) {
    return incoming_.take_until(master_, needle, timeout_ms);
  }
  bool send(const std::string& bytes);
  void close();

 private:
  int master_ = -1;
  std::string slave_;
  Incoming incoming_{false};
};
