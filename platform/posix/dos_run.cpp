#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/child_link.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/dos_run.h"
#include "platform/posix/landlock_abi.h"
#include "platform/posix/program_hooks.h"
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

// Why a program could not be started, as the child tells the parent on a pipe that its exec
// closes: what failed and the errno it failed with.
enum class StartStep : int { Session, Streams, Confinement, Interpreter };

struct StartFailure {
  StartStep step;
  int error;
};

// Every descriptor above 2 closed but the kept ones (sorted): the inherited ones lose
// close-on-exec, the reporting pipe keeps it.
void close_all_but(const std::vector<int>& kept, int report) {
  unsigned next = 3;
  for (int fd : kept) {
    if (fd < static_cast<int>(next)) continue;
    if (static_cast<unsigned>(fd) > next) close_range(next, static_cast<unsigned>(fd) - 1, 0);
    if (fd != report) fcntl(fd, F_SETFD, 0);
    next = static_cast<unsigned>(fd) + 1;
  }
  close_range(next, ~0U, 0);
}

// In the child: only async-signal-safe calls.
[[noreturn]] void fail_start(int report, StartStep step) {
  StartFailure failure{step, errno};
  ssize_t ignored = write(report, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void start_interpreter(const ChildStreams& streams, const char* comspec, const char* line,
                                    char* const* environment, int ruleset, const std::vector<int>& kept, int report) {
  // On a pseudo-terminal, a session of its own with that terminal as its controlling terminal,
  // so that the caller's Ctrl-C reaches its foreground group and closing the terminal hangs it up.
  // Off a terminal, a session of its own all the same in a remote call, so that a helper it
  // starts in a group of its own is still found and ended with it.
  if (streams.terminal >= 0) {
    if (setsid() < 0 || ioctl(streams.terminal, TIOCSCTTY, 0) < 0) fail_start(report, StartStep::Session);
  } else if (streams.own_session) {
    if (setsid() < 0) fail_start(report, StartStep::Session);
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
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
    fail_start(report, StartStep::Streams);
  if (ruleset >= 0 && !landlock_confine_self(ruleset)) fail_start(report, StartStep::Confinement);
  close_all_but(kept, report);
  const char* arguments[] = {comspec, "-c", line, nullptr};
  execve(comspec, const_cast<char* const*>(arguments), environment);
  fail_start(report, StartStep::Interpreter);
}

// The reason handed to the log; one program runs at a time.
char start_reason[160];

const char* reason_for(const StartFailure& failure, const char* comspec) {
  const char* text = std::strerror(failure.error);
  switch (failure.step) {
    case StartStep::Session:
      std::snprintf(start_reason, sizeof start_reason, "its terminal can't be set up: %s", text);
      break;
    case StartStep::Streams:
      std::snprintf(start_reason, sizeof start_reason, "its standard streams can't be set up: %s", text);
      break;
    case StartStep::Confinement:
      std::snprintf(start_reason, sizeof start_reason, "it can't be confined: %s", text);
      break;
    case StartStep::Interpreter:
      std::snprintf(start_reason, sizeof start_reason, "%s: %s", comspec, text);
      break;
  }
  return start_reason;
}

// What the child said before its exec closed the pipe; false when it said nothing, since the
// exec succeeded.
bool read_failure(int report, StartFailure& failure) {
  for (;;) {
    ssize_t got = read(report, &failure, sizeof failure);
    if (got < 0 && errno == EINTR) continue;
    return got == static_cast<ssize_t>(sizeof failure);
  }
}

void report_end(const char* name, int status) {
  if (status < 0) return;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    program_ended_badly(name, {ProgramEnd::How::Status, WEXITSTATUS(status), nullptr});
  else if (WIFSIGNALED(status))
    program_ended_badly(name, {ProgramEnd::How::Signal, WTERMSIG(status), nullptr});
}

void report_not_started(const char* name, const char* what) {
  std::snprintf(start_reason, sizeof start_reason, "%s: %s", what, std::strerror(errno));
  program_ended_badly(name, {ProgramEnd::How::NotStarted, 0, start_reason});
}

}  // namespace

void run_program(const char* line, const char* name, ProgramStreams kind, ProgramRights rights,
                 std::vector<int> inherited) {
  std::string path;
  if (change_dir_line(line, path)) {
    dos_change_dir(path.c_str(), PathOrigin::Program);
    return;
  }
  // Made before the streams are handed over: the child has only to apply it.
  int ruleset = sandbox_program_ruleset(rights);
  if (ruleset == sandbox_failed) {
    report_not_started(name, "its confinement can't be made");
    return;
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    report_not_started(name, "a pipe can't be made");
    if (ruleset >= 0) close(ruleset);
    return;
  }
  inherited.push_back(report[1]);
  std::sort(inherited.begin(), inherited.end());
  ChildStreams streams = child_streams_begin(kind == ProgramStreams::Terminal);
  ProgramEnvironment environment(streams.terminal >= 0);
  const char* comspec = settings.comspec.c_str();
  pid_t pid = fork();
  if (pid == 0) start_interpreter(streams, comspec, line, environment.entries.data(), ruleset, inherited, report[1]);
  int fork_error = errno;
  close(report[1]);
  if (ruleset >= 0) close(ruleset);
  StartFailure failure{};
  bool failed = pid > 0 && read_failure(report[0], failure);
  close(report[0]);
  int status = pid > 0 ? child_wait(pid) : -1;
  child_streams_end();
  if (pid < 0) {
    errno = fork_error;
    report_not_started(name, "no process can be made for it");
  } else if (failed) {
    program_ended_badly(name, {ProgramEnd::How::NotStarted, 0, reason_for(failure, comspec)});
  } else {
    report_end(name, status);
  }
}

void dos_run_command(const char* line, ProgramStreams kind, ProgramRights rights) {
  run_program(line, line, kind, rights, {});
}
