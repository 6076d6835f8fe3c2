// The link on the paths that move data, each against a baseline on the same socket kind in the
// same run:
//  - key echo round trip: a byte typed at the prompt of the real binary until its echo is back,
//    against a plain echo process (read, write back);
//  - output throughput: a large text sent through send_text (FOSSIL driver and local screen, as
//    every message of the program goes) against `cat` of the same bytes.
// Round trips from the first argument or ZOLT_BENCH_KEYS (default 2000).
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "call/call_state.h"
#include "call/time_slice.h"
#include "link/caller_link.h"
#include "link/text_output.h"
#include "platform/fossil.h"
#include "platform/settings.h"

#include "baseline_process.h"
#include "bbs.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool read_exactly(int fd, size_t count, int timeout_ms = 5000) {
  char buffer[256];
  while (count > 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    ssize_t n = read(fd, buffer, std::min(count, sizeof buffer));
    if (n <= 0) return false;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// A plain echo: what it reads it writes back.
void echo(int fd) {
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    if (write(fd, buffer, static_cast<size_t>(n)) != n) break;
}

// Microseconds per round trip: `key` sent, `reply` bytes awaited; then `undo` and its reply.
std::vector<double> round_trips(int fd, int count, const std::string& key, size_t reply, const std::string& undo,
                                size_t undo_reply) {
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    if (write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()) || !read_exactly(fd, reply)) break;
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!undo.empty() && (write(fd, undo.data(), undo.size()) < 0 || !read_exactly(fd, undo_reply))) break;
  }
  std::sort(samples.begin(), samples.end());
  return samples;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

// In this process, as a remote call on the socket: the text through send_text.
double time_send_text(const std::string& text) {
  BaselineProcess sink(drain);
  settings.link = LinkKind::Fd;
  settings.link_fd = sink.peer();
  call.baud = 2400;
  call.com_index = 1;
  detect_multitasker();
  auto start = Clock::now();
  send_text(text.c_str());
  fossil_flush(false);
  sink.finish();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int keys = 2000;
  if (argc > 1)
    keys = std::atoi(argv[1]);
  else if (const char* value = std::getenv("ZOLT_BENCH_KEYS"))
    keys = std::atoi(value);
  Bbs bbs({.host_start = true});

  std::vector<double> ours;
  {
    ZoltProcess zolt(bbs.call());
    if (zolt.read_until("C:\\> ").find("C:\\> ") == std::string::npos) {
      std::printf("zolt gave no prompt\n");
      return 1;
    }
    // A typed byte echoes as itself; a backspace then takes it away again ("\b \b").
    ours = round_trips(zolt.peer(), keys, "A", 1, "\b", 3);
  }
  std::vector<double> plain;
  {
    BaselineProcess plain_echo(echo);
    plain = round_trips(plain_echo.peer(), keys, "A", 1, "", 0);
  }
  double our_median = percentile(ours, 0.5), plain_median = percentile(plain, 0.5);
  std::printf("key echo round trip over %zu keys (microseconds)\n", ours.size());
  std::printf("  zolt         median %7.1f   p99 %7.1f\n", our_median, percentile(ours, 0.99));
  std::printf("  plain echo   median %7.1f   p99 %7.1f\n", plain_median, percentile(plain, 0.99));
  std::printf("  ratio        median %7.2f   (goal within 2)\n", plain_median > 0 ? our_median / plain_median : 0);

  std::string text;
  for (int line = 0; text.size() < 16 * 1024 * 1024; ++line)
    text += "Line " + std::to_string(line) + " of a large text file, sent to the caller as it is.\r\n";
  fs::path file = bbs.tree.path("large.txt");
  std::ofstream(file, std::ios::binary) << text;
  double cat = time_cat(file.string());
  double sent = time_send_text(text);
  double megabytes = static_cast<double>(text.size()) / 1e6;
  std::printf("output of %.1f MB\n", megabytes);
  std::printf("  send_text    %8.1f MB/s\n", megabytes / sent);
  std::printf("  cat          %8.1f MB/s\n", megabytes / cat);
  std::printf("  ratio        %8.2f of cat's rate\n", cat / sent);
  return 0;
}
