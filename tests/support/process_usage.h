#pragma once
// What another process has cost so far, as the kernel counts it: on-CPU time from
// /proc/PID/schedstat and its context switches, since tick counters read 0 for wakes of a few
// microseconds. Each wake-up from a blocking wait is one voluntary switch; the involuntary ones
// are the scheduler taking the processor away while it runs, which load on the machine adds.
#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

struct Usage {
  long long cpu_ns = 0;
  long long wakes = 0;     // voluntary switches
  long long switches = 0;  // voluntary and involuntary
};

inline Usage usage_of(pid_t pid) {
  Usage usage;
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  schedstat >> usage.cpu_ns;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    long long count = 0;
    if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %lld", &count) == 1) {
      usage.wakes += count;
      usage.switches += count;
    } else if (std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %lld", &count) == 1) {
      usage.switches += count;
    }
  }
  return usage;
}

// What all of pids have cost together.
inline Usage usage_of_all(const std::vector<pid_t>& pids) {
  Usage all;
  for (pid_t pid : pids) {
    Usage one = usage_of(pid);
    all.cpu_ns += one.cpu_ns;
    all.wakes += one.wakes;
    all.switches += one.switches;
  }
  return all;
}

// A figure in kB from /proc/PID/status: "VmRSS" (resident now) or "VmHWM" (the peak so far).
inline long long memory_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long long kb = -1;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) kb = std::stoll(line.substr(field.size() + 1));
  return kb;
}
