// TYPE of a 10 MB file through the real binary, a remote call on a socket pair, each against `cat`
// of the same file into the same kind of socket in the same run: plain text on the raw fd link
// and on telnet (the client agreeing to binary mode), the same text to a `vt` caller terminal on
// each (UTF-8, so only ASCII passes as it is), text with box drawing in about a fifth of its bytes
// to a `vt` caller, each of which goes out as three, and 10 MB of 0xFF bytes on telnet, each of
// which goes out doubled. Each figure is the time
// from the command's end of line to the prompt after the text, read by this process as fast as it
// comes; repetitions from the first argument or ZOLT_BENCH_REPEATS (default 9); a second argument
// runs only the case of that name (for a profile of one path). zolt's own processor time for each
// TYPE (/proc/PID/schedstat) is shown too, which load on a shared machine changes less.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "baseline_process.h"
#include "bbs.h"
#include "figures.h"
#include "harness.h"
#include "process_usage.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

// Reads until the bytes end with tail (true) or the line closes (false), keeping only the last
// few kilobytes, so that reading costs this process no more than cat's reader pays.
bool read_until_tail(int fd, const std::string& tail) {
  std::string last;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    last.append(buffer, static_cast<size_t>(n));
    if (last.size() > 4096) last.erase(0, last.size() - 4096);
    if (last.size() >= tail.size() && last.compare(last.size() - tail.size(), tail.size(), tail) == 0) return true;
  }
}

ZoltOptions options_for(const Bbs& bbs, const char* link, const char* terminal) {
  ZoltOptions options = bbs.call();
  options.env.emplace_back("ZOLT_LINK", link);
  options.env.emplace_back("ZOLT_CALLER_TERMINAL", terminal);
  return options;
}

// One node on the link, at its prompt.
struct TypingNode {
  TypingNode(const Bbs& bbs, const char* link, const char* terminal) : zolt(options_for(bbs, link, terminal)) {
    // A telnet client's answer to the opening negotiation: DO ECHO, DO SGA, WILL and DO BINARY.
    if (std::string(link).rfind("telnet", 0) == 0 &&
        write(zolt.peer(), "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00", 12) != 12)
      return;
    ready = read_until_tail(zolt.peer(), prompt);
  }
  // Seconds for one TYPE of the file, or -1; cpu_ms: zolt's processor time for it.
  double type(const std::string& name, double& cpu_ms) {
    static const std::string end = "\x1b[0;37;40m" + prompt;
    const std::string command = "TYPE " + name + "\r";
    Usage before = usage_of(zolt.pid());
    auto start = std::chrono::steady_clock::now();
    if (!ready || write(zolt.peer(), command.data(), command.size()) != static_cast<ssize_t>(command.size()) ||
        !read_until_tail(zolt.peer(), end))
      return -1;
    double seconds = seconds_since(start);
    cpu_ms = static_cast<double>(usage_of(zolt.pid()).cpu_ns - before.cpu_ns) / 1e6;
    return seconds;
  }

  ZoltProcess zolt;
  bool ready = false;
};

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int repeats = 9;
  if (argc > 1) repeats = std::atoi(argv[1]);
  else if (const char* value = std::getenv("ZOLT_BENCH_REPEATS")) repeats = std::atoi(value);

  std::string text;
  for (int line = 0; text.size() < 10 * 1000 * 1000; ++line)
    text += "Line " + std::to_string(line) + " of a large text file, sent to the caller as it is.\r\n";
  std::string boxed;
  for (int line = 0; boxed.size() < text.size(); ++line)
    boxed += "\xba Line " + std::to_string(line) + " \xb3 of a large text file, sent to the caller \xb3 " +
             std::string(12, '\xc4') + " \xba\r\n";
  const std::string ones(text.size(), '\xff');
  Bbs bbs({.files = {{"files/files.bbs", "BIG.TXT  A large text\r\nBOX.TXT  Boxed\r\nFF.BIN  All ones\r\n"},
                     {"files/BIG.TXT", text},
                     {"files/BOX.TXT", boxed},
                     {"files/FF.BIN", ones}}});
  double megabytes = static_cast<double>(text.size()) / 1e6;

  size_t widened = 0;
  for (char c : boxed) widened += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
  std::printf("type_bench: TYPE of %.1f MB through the binary vs cat into the same socket kind (MB/s, median [quartiles]);"
              " box: %.0f%% of its bytes box drawing\n",
              megabytes, 100.0 * static_cast<double>(widened) / static_cast<double>(boxed.size()));
  struct Case {
    const char* name;
    const char* setting;
    const char* terminal;
    const char* file;
    double goal;  // 0: none set
  };
  const Case cases[] = {{"fd", "fd:3", "ansi-bbs", "BIG.TXT", 0},
                        {"telnet", "telnet:3", "ansi-bbs", "BIG.TXT", 0.4},
                        {"fd vt", "fd:3", "vt", "BIG.TXT", 0.3},
                        {"telnet vt", "telnet:3", "vt", "BIG.TXT", 0.25},
                        {"fd vt box", "fd:3", "vt", "BOX.TXT", 0.3},
                        {"telnet vt box", "telnet:3", "vt", "BOX.TXT", 0.25},
                        {"telnet 0xFF", "telnet:3", "ansi-bbs", "FF.BIN", 0.15}};
  for (const Case& c : cases) {
    if (argc > 2 && std::string(argv[2]) != c.name) continue;
    const std::string file = bbs.tree.path(std::string("files/") + c.file);
    std::vector<double> cat_rates, type_rates, ratios, cpu;
    TypingNode node(bbs, c.setting, c.terminal);
    for (int i = 0; i < repeats; ++i) {
      double cpu_ms = 0;
      double seconds = node.type(c.file, cpu_ms);
      if (seconds < 0) break;
      cpu.push_back(cpu_ms);
      double cat = time_cat(file);
      cat_rates.push_back(megabytes / cat);
      type_rates.push_back(megabytes / seconds);
      ratios.push_back(cat / seconds);
    }
    if (type_rates.empty()) {
      std::printf("  %-13s TYPE gave no prompt\n", c.name);
      continue;
    }
    Spread t = spread_of(type_rates), k = spread_of(cat_rates), r = spread_of(ratios);
    char goal[32] = "no goal";
    if (c.goal > 0) std::snprintf(goal, sizeof goal, "goal %.2f", c.goal);
    std::printf("  %-13s TYPE %7.1f [%7.1f %7.1f]   cat %7.1f [%7.1f %7.1f]   ratio %5.3f [%5.3f %5.3f] (%s)  zolt %5.1f ms\n",
                c.name, t.median, t.low, t.high, k.median, k.low, k.high, r.median, r.low, r.high, goal, spread_of(cpu).median);
  }
  return 0;
}
