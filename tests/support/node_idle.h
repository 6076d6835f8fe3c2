#pragma once
// Whether a node sits in its idle wait with every arrival in its home directory looked at: it
// is blocked in poll and its watch of the directory has nothing unread, so that a file made now
// reaches it only through what the file does from now on.
#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "harness.h"

// The node's watch on the home directory, as a descriptor of our own (-1 when it has none).
inline int node_watch_fd(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return -1;
  int found = -1;
  while (dirent* entry = readdir(listing)) {
    char target[64];
    ssize_t length = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length <= 0 || std::string(target, static_cast<size_t>(length)) != "anon_inode:inotify") continue;
    int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process >= 0) {
      found = static_cast<int>(syscall(SYS_pidfd_getfd, process, std::stoi(entry->d_name), 0));
      close(process);
    }
    break;
  }
  closedir(listing);
  return found;
}

// The node is blocked in poll right now.
inline bool node_in_poll(pid_t pid) {
  long number = -1;
  std::ifstream("/proc/" + std::to_string(pid) + "/syscall") >> number;
  return number == SYS_poll || number == SYS_ppoll;
}

// Waits for that (up to 5 s); false when it never came.
inline bool wait_node_idle(pid_t pid) {
  int watch = node_watch_fd(pid);
  if (watch < 0) return false;
  bool idle = wait_for([&] {
    pollfd p{watch, POLLIN, 0};
    return node_in_poll(pid) && poll(&p, 1, 0) == 0;
  });
  close(watch);
  return idle;
}
