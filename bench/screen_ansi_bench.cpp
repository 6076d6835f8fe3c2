// The local screen's two costs: how fast the interpreter draws a large ANSI art stream (against
// a loop that only stores each byte in a cell, measured in the same run), and how many bytes the
// console sends its terminal per screenful of scrolling output (against a full repaint).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "call/call_state.h"
#include "link/text_output.h"
#include "platform/console.h"
#include "platform/settings.h"
#include "platform/video.h"
#include "screen/ansi.h"
#include "screen/ansi_probe.h"
#include "screen/ansi_state.h"
#include "screen/screen_state.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string art_stream(size_t at_least) {
  const char* files[] = {"burps/bs-alove.ans", "burps/bs-ansilove.ans", "cleaner/cl!-al02.ans", "cleaner/cl!-al05.ans",
                         "nail/n-silove.ans"};
  std::string one;
  for (const char* name : files) {
    std::ifstream in(std::string("/usr/share/doc/ansilove/examples/") + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    one += bytes.substr(0, bytes.find('\x1a'));
  }
  if (one.empty()) return one;
  std::string all;
  while (all.size() < at_least) all += one;
  return all;
}

void fresh_screen() {
  std::memset(video_memory(colour_segment), 0, screen_columns * screen_rows * 2);
  screen = ScreenState{};
  ansi_reset();
  init_screen_state(show_more_prompt);
}

void interpreter_throughput() {
  std::string art = art_stream(32u << 20);
  if (art.empty()) {
    std::printf("interpreter: ansilove's examples are not installed\n");
    return;
  }
  double mb = static_cast<double>(art.size()) / (1 << 20);
  std::vector<double> ours, baseline;
  for (int round = 0; round < 5; ++round) {
    fresh_screen();
    auto start = std::chrono::steady_clock::now();
    for (unsigned char b : art) ansi_put(b);
    ours.push_back(seconds_since(start));

    uint16_t* cells = video_memory(colour_segment);
    start = std::chrono::steady_clock::now();
    size_t at = 0;
    for (unsigned char b : art) {
      cells[at] = static_cast<uint16_t>(0x0700 | b);
      at = at + 1 == 2000 ? 0 : at + 1;
    }
    asm volatile("" : : "r"(cells) : "memory");
    baseline.push_back(seconds_since(start));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(baseline.begin(), baseline.end());
  std::printf("interpreter: %.0f MB of ANSI art, median %.1f MB/s; storing each byte in a cell: %.1f MB/s; ratio %.1fx\n",
              mb, mb / ours[2], mb / baseline[2], ours[2] / baseline[2]);
}

struct Pty {
  int master = -1;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
  }
  // Reads what the console wrote; the console only writes from our own calls, so draining after
  // each call keeps the pseudo-terminal from filling.
  size_t drain() {
    size_t total = 0;
    char buffer[65536];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) break;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    return total;
  }
};

void feed(const std::string& text) {
  for (unsigned char b : text) ansi_put(b);
}

std::string listing_line(int n) {
  char line[120];
  std::snprintf(line, sizeof line, "\x1b[1;33mF%05d.ZIP\x1b[0m     %6d  04-12-94  \x1b[36mDescription of file %d\x1b[0m\r\n",
                n, 1000 + n * 7, n);
  return line;
}

void console_bytes() {
  Pty pty;
  settings.console = ConsoleKind::Tty;
  settings.console_path = ptsname(pty.master);
  std::memcpy(call.status_text, " ZOLT v0.0 - BENCH(SYSOP) Node: 1 Baud: 0", 41);
  fresh_screen();
  screen.status_live = 1;
  feed("\x1b[0;37;40m\x1b[2J\x0c");
  console_start(true);
  pty.drain();

  // A full screen of text, then a forced full repaint, as after an external program.
  for (int n = 0; n < 24; ++n) feed(listing_line(n));
  console_refresh(true);
  pty.drain();
  console_suspend();
  pty.drain();
  console_resume();
  size_t full = pty.drain();

  constexpr int lines = 24 * 40;
  // Each line drawn while the program waits after it (the worst case: every line is its own
  // update), then the same output drawn as fast as it comes (updates at the bounded rate).
  size_t per_line = 0;
  for (int n = 0; n < lines; ++n) {
    feed(listing_line(n));
    console_refresh(true);
    per_line += pty.drain();
  }
  size_t streaming = 0;
  for (int n = 0; n < lines; ++n) {
    feed(listing_line(n));
    if (n % 64 == 0) streaming += pty.drain();
  }
  console_refresh(true);
  streaming += pty.drain();
  double screens = lines / 24.0;
  std::printf("console: full repaint %zu bytes; per screenful of scrolling: %.0f bytes updating every line (%.2fx a "
              "repaint), %.0f bytes at the bounded rate (%.2fx)\n",
              full, per_line / screens, per_line / screens / full, streaming / screens, streaming / screens / full);
  console_shutdown();
  pty.drain();
}

}  // namespace

int main() {
  settings.video_mode = 3;
  call.baud = 0;
  interpreter_throughput();
  console_bytes();
  return 0;
}
