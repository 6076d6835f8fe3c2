#pragma once
// Pieces shared by the benchmarks that drive the real binary.
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A temporary BBS for one remote call: home/ with node 1's drop file (2400 baud) and files/.
inline std::filesystem::path make_bench_bbs() {
  char templ[] = "/tmp/zolt-bench-XXXXXX";
  std::filesystem::path root = mkdtemp(templ);
  std::filesystem::create_directories(root / "files");
  std::filesystem::create_directories(root / "home");
  std::ofstream(root / "home" / "dorinfo1.def", std::ios::binary)
      << "BENCH BBS\r\nSam\r\nSysop\r\nCOM2\r\n2400\r\n0\r\nCarl\r\nCaller\r\nSOMEWHERE\r\n1\r\n50\r\n";
  return root;
}
