#pragma once
// Medians and spread of repeated measurements, and what a process holds in memory.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// A bench's window in seconds: its first argument, else ZOLT_BENCH_SECONDS, else fallback.
inline double bench_seconds(int argc, char** argv, double fallback) {
  const char* given = argc > 1 ? argv[1] : std::getenv("ZOLT_BENCH_SECONDS");
  return given != nullptr ? std::atof(given) : fallback;
}

struct Spread {
  double median = 0, low = 0, high = 0;  // low and high: the first and third quartiles
};

inline Spread spread_of(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  auto at = [&](double p) { return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))]; };
  s.median = at(0.5);
  s.low = at(0.25);
  s.high = at(0.75);
  return s;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The value at fraction p of the way from the smallest to the largest, nearest rank.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// The median with the fastest and slowest run.
inline Spread extremes_of(const std::vector<double>& values) {
  return {percentile(values, 0.5), percentile(values, 0), percentile(values, 1)};
}

// Peak and current resident memory in KiB, from /proc/PID/status.
struct Resident {
  long hwm_kb = 0, rss_kb = 0;
};

inline Resident resident_of(pid_t pid) {
  Resident r;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    std::sscanf(line.c_str(), "VmHWM: %ld", &r.hwm_kb);
    std::sscanf(line.c_str(), "VmRSS: %ld", &r.rss_kb);
  }
  return r;
}
