#pragma once
// Kills a running process at one chosen step of what it does: at a system call that the test
// picks, before the call runs or once it has returned. Through ptrace, from a thread of the
// test's own; the process must be the test's child (or the test root).
#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>

// One system call as the tracer sees it, at its entry or its exit.
struct SeenCall {
  pid_t pid;
  bool entering;
  long number;               // as <sys/syscall.h> names them (SYS_renameat2 …)
  unsigned long long args[6];
  long long result;          // at the exit
  // The path in argument `path_arg` taken with the directory descriptor in `dir_arg` (-1: none),
  // as a host path; empty when it can't be read.
  std::string path(int dir_arg, int path_arg) const;
};

class SyscallKill {
 public:
  // Attaches and, from then on, lets the process run until `pick` says true for a call it
  // sees: SIGKILL then, the process held where it is until it dies. `pick` runs while the
  // process is held at the call, so it may change the world the call will find.
  SyscallKill(pid_t pid, std::function<bool(const SeenCall&)> pick);
  ~SyscallKill();
  SyscallKill(const SyscallKill&) = delete;
  SyscallKill& operator=(const SyscallKill&) = delete;

  // False when the process could not be traced (no ptrace here).
  bool attached();
  // Waits up to timeout_ms for the kill; false when the process ended otherwise or the time
  // passed (it is killed then). Either way the process is left to be reaped by its parent.
  bool killed(int timeout_ms);

 private:
  void trace();
  pid_t pid_;
  std::function<bool(const SeenCall&)> pick_;
  std::thread thread_;
  int state_pipe_[2] = {-1, -1};  // the tracer's news: 'a' attached, 'f' failed, 'k' killed, 'e' ended
  bool attached_ = false, done_ = false, killed_ = false;
  char read_state(int timeout_ms);
};
