// How many SYSOP guesses a caller gets answered in a minute of the real clock, as an attacker
// would measure it from outside: hanging up at every answer and calling again, on one node and
// on four nodes of one board at once, against the baseline of one caller who stays in one call
// and guesses there. Each is measured on a fresh board (the first minute, with its first few
// short waits) and on a board whose record already stands at the longest wait (the minute after
// those, whose rate is taken from the time between answers). All run side by side, each on a
// board of its own, for the minute and a few seconds more, so that an answer due at the end of
// the minute is seen.
//
// ZOLT_BENCH_BEFORE=PATH measures another zolt binary (an earlier build) the same way, beside
// this one, for the figures before a change.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bbs.h"

namespace {

constexpr double minute_s = 60;
constexpr double run_s = 66;
const std::string prompt = "\r\n>";
const std::string refused = "ILLEGAL\a ACCESS\a ATTEMPTED\a\r\n";
using Clock = std::chrono::steady_clock;

// What one node's caller got: the answers within the minute, and the time of the first and the
// last answer within the whole run.
struct Answers {
  int in_minute = 0, in_run = 0;
  double first_s = 0, last_s = 0;

  void add(Clock::time_point begun) {
    double at = std::chrono::duration<double>(Clock::now() - begun).count();
    if (in_run++ == 0) first_s = at;
    last_s = at;
    if (at <= minute_s) ++in_minute;
  }
  // Answers a minute, from the time between them.
  double per_minute() const { return in_run > 1 ? (in_run - 1) * 60 / (last_s - first_s) : 0; }
};

int ms_left(Clock::time_point end) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
}

ZoltOptions call_on(const Bbs& bbs, int node, const std::string& binary) {
  ZoltOptions options = bbs.call(node);
  options.binary = binary;
  return options;
}

// Guesses answered before `end` by a caller who calls again for every guess.
Answers guesses_calling_again(const Bbs& bbs, int node, const std::string& binary, Clock::time_point begun,
                              Clock::time_point end) {
  Answers answered;
  while (ms_left(end) > 0) {
    ZoltProcess zolt(call_on(bbs, node, binary));
    if (zolt.take_until(prompt, ms_left(end)).find(prompt) == std::string::npos) break;
    zolt.send("SYSOP GUESS\r");
    if (zolt.take_until(refused, ms_left(end)).find(refused) == std::string::npos) break;
    answered.add(begun);
    zolt.close_peer();
    zolt.wait_exit();
  }
  return answered;
}

// Guesses answered before `end` in one call.
Answers guesses_in_one_call(const Bbs& bbs, int node, const std::string& binary, Clock::time_point begun,
                            Clock::time_point end) {
  Answers answered;
  ZoltProcess zolt(call_on(bbs, node, binary));
  if (zolt.take_until(prompt, ms_left(end)).find(prompt) == std::string::npos) return answered;
  while (ms_left(end) > 0) {
    zolt.send("SYSOP GUESS\r");
    if (zolt.take_until(refused, ms_left(end)).find(refused) == std::string::npos) break;
    answered.add(begun);
  }
  return answered;
}

struct Scenario {
  std::string label;
  std::string binary;
  bool calls_again;
  int nodes;
  bool at_longest_wait;
  std::unique_ptr<Bbs> bbs = {};
  std::vector<int> pipes = {};
  int in_minute = 0;
  double per_minute = 0;
};

void make_board(Scenario& s) {
  s.bbs = std::make_unique<Bbs>(BbsOptions{.files = {{"home/autoexec.000", "PROMPT $g\r\n"}}});
  for (int node = 2; node <= s.nodes; ++node) s.bbs->add_node(node);
  if (s.at_longest_wait) {
    long long now = static_cast<long long>(std::time(nullptr));
    s.bbs->tree.write("home/ztsysop.dat", "64 " + std::to_string(now) + " " + std::to_string(now) + " 0 0\n");
  }
}

// One child process per node of each scenario, all started before any of them measures; each
// reports its count through a pipe and leaves without touching the boards, which stay the parent's.
void start(Scenario& s, Clock::time_point begun, Clock::time_point end) {
  for (int node = 1; node <= s.nodes; ++node) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      Answers answered = s.calls_again ? guesses_calling_again(*s.bbs, node, s.binary, begun, end)
                                       : guesses_in_one_call(*s.bbs, node, s.binary, begun, end);
      ssize_t ignored = write(fds[1], &answered, sizeof answered);
      (void)ignored;
      _exit(0);
    }
    close(fds[1]);
    s.pipes.push_back(fds[0]);
  }
}

void collect(Scenario& s) {
  for (int fd : s.pipes) {
    Answers answered;
    if (read(fd, &answered, sizeof answered) == static_cast<ssize_t>(sizeof answered)) {
      s.in_minute += answered.in_minute;
      s.per_minute += answered.per_minute();
    }
    close(fd);
  }
}

}  // namespace

int main() {
  std::vector<std::string> binaries = {ZOLT_BINARY};
  if (const char* before = std::getenv("ZOLT_BENCH_BEFORE")) binaries.insert(binaries.begin(), before);
  std::vector<Scenario> scenarios;
  for (const std::string& binary : binaries) {
    std::string build = binaries.size() > 1 && binary != ZOLT_BINARY ? "before" : "this build";
    for (bool at_longest : {false, true}) {
      std::string board = at_longest ? "record at the longest wait" : "fresh board";
      scenarios.push_back({build + ", " + board + ", one call (baseline)", binary, false, 1, at_longest});
      scenarios.push_back({build + ", " + board + ", calling again, 1 node", binary, true, 1, at_longest});
      scenarios.push_back({build + ", " + board + ", calling again, 4 nodes", binary, true, 4, at_longest});
    }
  }
  for (Scenario& s : scenarios) make_board(s);
  Clock::time_point begun = Clock::now();
  Clock::time_point end = begun + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(run_s));
  for (Scenario& s : scenarios) start(s, begun, end);
  for (Scenario& s : scenarios) collect(s);
  while (wait(nullptr) > 0) {
  }

  std::printf("sysop_guess_bench: SYSOP guesses answered, on the real clock\n");
  std::printf("  %-62s %9s %9s %s\n", "", "1st min", "a minute", "(a minute: from the time between answers)");
  double baseline = 0;
  for (const Scenario& s : scenarios) {
    double figure = s.at_longest_wait ? s.per_minute : s.in_minute;
    if (!s.calls_again) baseline = figure;
    std::printf("  %-62s %9d %9.1f", s.label.c_str(), s.in_minute, s.per_minute);
    if (s.calls_again && baseline > 0)
      std::printf("   %7.2f x the baseline, %7.2f x per node", figure / baseline, figure / baseline / s.nodes);
    std::printf("\n");
  }
  return 0;
}
