#include "syscall_kill.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

std::string SeenCall::path(int dir_arg, int path_arg) const {
  int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return "";
  std::string text;
  char chunk[256];
  for (off_t at = static_cast<off_t>(args[path_arg]); text.size() < PATH_MAX; at += sizeof chunk) {
    ssize_t got = pread(mem, chunk, sizeof chunk, at);
    if (got <= 0) break;
    std::string piece(chunk, static_cast<size_t>(got));
    size_t end = piece.find('\0');
    text += piece.substr(0, end);
    if (end != std::string::npos) break;
  }
  close(mem);
  if (text.empty() || text[0] == '/' || dir_arg < 0) return text;
  int dir = static_cast<int>(args[dir_arg]);
  std::string link = "/proc/" + std::to_string(pid) + (dir == AT_FDCWD ? "/cwd" : "/fd/" + std::to_string(dir));
  char base[PATH_MAX];
  ssize_t length = readlink(link.c_str(), base, sizeof base - 1);
  if (length <= 0) return "";
  return std::string(base, static_cast<size_t>(length)) + "/" + text;
}

SyscallKill::SyscallKill(pid_t pid, std::function<bool(const SeenCall&)> pick) : pid_(pid), pick_(std::move(pick)) {
  if (pipe2(state_pipe_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { trace(); });
}

SyscallKill::~SyscallKill() {
  if (thread_.joinable()) {
    if (!done_) kill(pid_, SIGKILL);
    thread_.join();
  }
  for (int fd : state_pipe_)
    if (fd >= 0) close(fd);
}

char SyscallKill::read_state(int timeout_ms) {
  pollfd p{state_pipe_[0], POLLIN, 0};
  char state = 0;
  if (poll(&p, 1, timeout_ms) == 1 && read(state_pipe_[0], &state, 1) == 1) return state;
  return 0;
}

bool SyscallKill::attached() {
  if (state_pipe_[0] < 0) return false;
  if (!attached_ && !done_) {
    char state = read_state(5000);
    attached_ = state == 'a';
    if (!attached_) done_ = true;
  }
  return attached_;
}

bool SyscallKill::killed(int timeout_ms) {
  if (!attached()) return false;
  if (!done_) {
    char state = read_state(timeout_ms);
    if (state == 0) {
      kill(pid_, SIGKILL);
      state = read_state(5000);
    } else {
      killed_ = state == 'k';
    }
    done_ = true;
  }
  return killed_;
}

// Only this thread may make ptrace requests: it attached.
void SyscallKill::trace() {
  auto tell = [this](char state) { (void)!write(state_pipe_[1], &state, 1); };
  int status = 0;
  if (ptrace(PTRACE_SEIZE, pid_, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) != 0 ||
      ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr) != 0 || waitpid(pid_, &status, __WALL) != pid_) {
    tell('f');
    return;
  }
  tell('a');
  SeenCall call{};
  call.pid = pid_;
  int pass_on = 0;
  for (;;) {
    // An end of the process's own is only looked at, so that its parent still reaps it.
    siginfo_t seen{};
    if (ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on))) != 0 ||
        waitid(P_PID, static_cast<id_t>(pid_), &seen, WEXITED | WSTOPPED | __WALL | WNOWAIT) != 0 ||
        seen.si_code != CLD_TRAPPED || waitpid(pid_, &status, __WALL) != pid_ || !WIFSTOPPED(status)) {
      tell('e');
      return;
    }
    pass_on = 0;
    int stop = WSTOPSIG(status);
    if (stop != (SIGTRAP | 0x80)) {
      // A signal for the process goes on to it; the stops of ptrace itself do not.
      if (status >> 16 == 0 && stop != SIGTRAP) pass_on = stop;
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      call.entering = true;
      call.number = static_cast<long>(info.entry.nr);
      for (int i = 0; i < 6; ++i) call.args[i] = info.entry.args[i];
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      call.entering = false;
      call.result = info.exit.rval;
    } else {
      continue;
    }
    if (pick_(call)) {
      kill(pid_, SIGKILL);
      tell('k');
      return;
    }
  }
}
