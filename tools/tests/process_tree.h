#pragma once
// The processes that another one has started, as /proc shows them: what the tests look at to
// see that a call left no process behind.
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Every process whose parent is parent.
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(text.substr(close_paren + 2));
    char state;
    pid_t ppid;
    if (fields >> state >> ppid && ppid == parent) found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}
