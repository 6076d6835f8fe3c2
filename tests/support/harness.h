#pragma once
// Test support: real temporary trees and the real zolt binary driven over a socket pair.
#include <sys/types.h>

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

// DORINFOn.DEF text with eleven lines.
std::string drop_file_text(const std::string& sysop_first, const std::string& sysop_last, const std::string& com_port,
                           const std::string& speed, int script_number, const std::string& user_first,
                           const std::string& user_last, int security_level);

struct ZoltOptions {
  std::vector<std::string> args;  // the program's arguments (node, password, start directory)
  std::string cwd;                // the home directory
  std::vector<std::pair<std::string, std::string>> env;  // added to a clean environment
  // socket: the caller's end of a socket pair is descriptor 3 (ZOLT_LINK=fd:3, unless env sets
  // ZOLT_LINK itself); none: no link descriptor at all.
  enum class Link { Socket, None } link = Link::Socket;
};

// One running zolt process. Standard error is captured; the console is off unless env says so.
class ZoltProcess {
 public:
  explicit ZoltProcess(const ZoltOptions& options);
  ~ZoltProcess();
  ZoltProcess(const ZoltProcess&) = delete;
  ZoltProcess& operator=(const ZoltProcess&) = delete;

  pid_t pid() const { return pid_; }
  int peer() const { return peer_; }
  // Bytes from the link, gathered until needle appears (returns everything read so far by this call,
  // needle included) or the timeout passes (returns what arrived, without throwing).
  std::string read_until(const std::string& needle, int timeout_ms = 5000);
  // Everything that arrives within ms.
  std::string read_for(int ms);
  void send(const std::string& bytes);
  void close_peer();
  // The exit code (128 + signal when killed by one), or -1 after the timeout (the process is then killed).
  int wait_exit(int timeout_ms = 5000);
  std::string standard_error();

 private:
  pid_t pid_ = -1;
  int peer_ = -1;
  int error_fd_ = -1;
  std::string error_text_;
  int status_ = -1;
};

// Runs the binary to its end with the options (no link input) and gives the exit code.
int run_zolt(const ZoltOptions& options, std::string* error_output = nullptr, int timeout_ms = 5000);

// Environment entries that run the binary under libfaketime at the given FAKETIME value
// (e.g. "1994-04-12 19:20:51" for a frozen clock).
std::vector<std::pair<std::string, std::string>> faketime_env(const std::string& when);

// Sends input at once and gathers everything the link carries until the process ends
// (at most 8 s); input normally ends with "EXIT\r".
std::string run_transcript(const ZoltOptions& options, const std::string& input, int* exit_code = nullptr);

// A call on node `node` of a BBS laid out in tree: the home directory tree/home, drive C: at
// the tree, the caller's start directory C:\FILES and the sysop password "secret".
ZoltOptions bbs_call(const TempTree& tree, int node = 1);

// What a shell command prints on its standard output.
std::string run(const std::string& command);
// The text as one word for the shell, whatever it holds.
std::string shell_quoted(const std::string& text);
