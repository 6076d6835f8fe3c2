#pragma once
// Pieces shared by the benchmarks that drive the real binary.
#include <poll.h>
#include <unistd.h>

#include <string>

// Reads until the greeting's first prompt has arrived.
inline bool read_prompt(int fd) {
  std::string got;
  const std::string greeting_end = "for accepted commands\r\n";
  while (got.find(greeting_end) == std::string::npos ||
         got.find("> ", got.find(greeting_end)) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  return true;
}
