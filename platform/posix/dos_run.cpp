#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/child_link.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/dos_run.h"
#include "platform/posix/landlock_abi.h"
#include "platform/posix/sandbox.h"
#include "platform/settings.h"

namespace {

// "CD path" or "CHDIR path" and nothing else, blanks around allowed; DOS also took "CD\" and
// "CD.." without a blank. The path is one word.
bool change_dir_line(const std::string& line, std::string& path) {
  size_t start = line.find_first_not_of(' ');
  size_t end = line.find_last_not_of(' ');
  if (start == std::string::npos) return false;
  std::string text = line.substr(start, end - start + 1);
  std::string upper = upper_ascii(text);
  size_t word = 0;
  if (upper.rfind("CHDIR", 0) == 0)
    word = 5;
  else if (upper.rfind("CD", 0) == 0)
    word = 2;
  else
    return false;
  if (text.size() == word) return false;
  char after = text[word];
  if (after != ' ' && after != '\\' && after != '.') return false;
  path = text.substr(text.find_first_not_of(' ', word));
  return path.find(' ') == std::string::npos;
}

// Our environment, with TERM naming the terminal type when the program gets a pseudo-terminal.
struct ProgramEnvironment {
  std::string term;
  std::vector<char*> entries;

  explicit ProgramEnvironment(bool on_terminal) {
    if (on_terminal) term = "TERM=" + settings.program_terminal;
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (!on_terminal || std::strncmp(*entry, "TERM=", 5) != 0) entries.push_back(*entry);
    if (on_terminal) entries.push_back(term.data());
    entries.push_back(nullptr);
  }
};

// Every descriptor above 2 closed but the inherited ones (sorted), which lose close-on-exec.
void close_all_but(const std::vector<int>& inherited) {
  unsigned next = 3;
  for (int fd : inherited) {
    if (fd < static_cast<int>(next)) continue;
    if (static_cast<unsigned>(fd) > next) close_range(next, static_cast<unsigned>(fd) - 1, 0);
    fcntl(fd, F_SETFD, 0);
    next = static_cast<unsigned>(fd) + 1;
  }
  close_range(next, ~0U, 0);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void start_interpreter(const ChildStreams& streams, const char* comspec, const char* line,
                                    char* const* environment, int ruleset, const std::vector<int>& inherited) {
  // On a pseudo-terminal, a session of its own with that terminal as its controlling terminal,
  // so that the caller's Ctrl-C reaches its foreground group and closing the terminal hangs it up.
  // Off a terminal, a session of its own all the same in a remote call, so that a helper it
  // starts in a group of its own is still found and ended with it.
  if (streams.terminal >= 0) {
    if (setsid() < 0 || ioctl(streams.terminal, TIOCSCTTY, 0) < 0) _exit(127);
  } else if (streams.own_session) {
    if (setsid() < 0) _exit(127);
  } else {
    setpgid(0, 0);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_DFL);
  // Moved above 2 first, so that one stream's descriptor can't be overwritten by another's dup2.
  int in = fcntl(streams.in, F_DUPFD, 10);
  int out = fcntl(streams.out, F_DUPFD, 10);
  int err = fcntl(streams.err, F_DUPFD, 10);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
  if (ruleset == sandbox_failed || (ruleset >= 0 && !landlock_confine_self(ruleset))) _exit(126);
  close_all_but(inherited);
  const char* arguments[] = {comspec, "-c", line, nullptr};
  execve(comspec, const_cast<char* const*>(arguments), environment);
  _exit(127);
}

}  // namespace

void run_program(const char* line, ProgramStreams kind, ProgramRights rights, std::vector<int> inherited) {
  std::string path;
  if (change_dir_line(line, path)) {
    dos_change_dir(path.c_str(), PathOrigin::Program);
    return;
  }
  std::sort(inherited.begin(), inherited.end());
  // Made before the streams are handed over: the child has only to apply it.
  int ruleset = sandbox_program_ruleset(rights);
  ChildStreams streams = child_streams_begin(kind == ProgramStreams::Terminal);
  ProgramEnvironment environment(streams.terminal >= 0);
  const char* comspec = settings.comspec.c_str();
  pid_t pid = fork();
  if (pid == 0) start_interpreter(streams, comspec, line, environment.entries.data(), ruleset, inherited);
  if (ruleset >= 0) close(ruleset);
  if (pid > 0) child_wait(pid);
  child_streams_end();
}

void dos_run_command(const char* line, ProgramStreams kind, ProgramRights rights) {
  run_program(line, kind, rights, {});
}
