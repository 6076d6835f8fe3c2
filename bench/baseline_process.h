#pragma once
// The baselines that benchmarks set beside the program: another process on one end of a socket
// pair, the benchmark holding the other end, as the harness holds a node's line.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

class BaselineProcess {
 public:
  // In the child, body(fd) runs with fd its end of the pair; the child ends when body returns.
  template <typename Body>
  explicit BaselineProcess(Body body) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(pair[0]);
      body(pair[1]);
      _exit(0);
    }
    close(pair[1]);
    peer_ = pair[0];
  }
  ~BaselineProcess() {
    if (peer_ >= 0) close(peer_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  BaselineProcess(const BaselineProcess&) = delete;
  BaselineProcess& operator=(const BaselineProcess&) = delete;

  // Ends the benchmark's writing and waits for the child to end by itself.
  void finish() {
    shutdown(peer_, SHUT_WR);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid() const { return pid_; }
  int peer() const { return peer_; }

 private:
  pid_t pid_ = -1;
  int peer_ = -1;
};

// A reader that drains a socket to its end; the time until it has everything is the figure.
inline void drain(int fd) {
  char buffer[65536];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

// Seconds for `cat` of the file into a socket that a child drains, until it has it all.
inline double time_cat(const std::string& file) {
  BaselineProcess sink(drain);
  auto start = std::chrono::steady_clock::now();
  pid_t cat = fork();
  if (cat == 0) {
    dup2(sink.peer(), 1);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(cat, nullptr, 0);
  sink.finish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
