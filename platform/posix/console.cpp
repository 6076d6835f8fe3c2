// The console: whether the sysop's terminal shows the PC screen and which terminal that is, when
// it is repainted, and how it is handed to an external program and back. The painting itself is
// the renderer's (console_render.cpp).
#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/caller_line.h"
#include "platform/posix/clock.h"
#include "platform/posix/console_render.h"
#include "platform/posix/screen_dump.h"
#include "platform/posix/spy_server.h"
#include "platform/posix/terminal.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace {

// Repaints between waits come at most this often; the check itself runs every few cells only.
constexpr long long repaint_interval_ms = 30;
constexpr int cells_between_clock_checks = 64;

struct Console {
  bool started = false;  // console_start has run
  bool active = false;   // painting to an open terminal
  bool suspended = false;
  volatile sig_atomic_t painting = 0;
  int countdown = 1;  // cells until the clock is looked at again
  long long last_paint_ms = 0;
  ConsoleTerm term;
};

Console console;

void on_resize(int) { console.term.resized = 1; }

bool due() {
  if (--console.countdown > 0) return false;
  console.countdown = cells_between_clock_checks;
  return monotonic_ms() - console.last_paint_ms >= repaint_interval_ms;
}

// The console is never the caller's channel. Before the drop file has said what the call is,
// it may be remote, and a terminal that is the link's line is left alone without a word: a
// word about it would reach the caller too.
const char* console_path() { return settings.console_path.empty() ? "/dev/tty" : settings.console_path.c_str(); }

// What console_notice keeps for the exit; written from there with write(2) alone, as the exit
// may come from a signal.
char held_notice[512];
size_t held_notice_size = 0;

bool open_console(bool local_call, bool call_known, uint8_t port) {
  const char* path = console_path();
  switch (settings.console) {
    case ConsoleKind::None:
      return false;
    case ConsoleKind::Default:
      // A BBS host starts many remote nodes from one terminal, and they must not share it.
      if (!local_call || (!call_known && path_is_caller_line(path, port))) return false;
      return terminal_may_take(path) && terminal_open(path);
    case ConsoleKind::Tty:
      if ((!local_call || !call_known) && path_is_caller_line(path, port)) {
        if (!call_known) return false;
        std::fprintf(stderr, "zolt: ZOLT_CONSOLE: %s is the caller's line\n", path);
        dos_exit(1);
      }
      if (terminal_open(path)) return true;
      std::fprintf(stderr, "zolt: ZOLT_CONSOLE: cannot open %s as a terminal: %s\n", path, std::strerror(errno));
      dos_exit(1);
  }
  return false;
}

void start_console(bool local_call, bool call_known, uint8_t port) {
  if (console.started) return;
  console.started = true;
  screen_dump_start();
  if (!open_console(local_call, call_known, port)) return;
  struct sigaction action {};
  action.sa_handler = on_resize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  console.term.resized = 1;
  console.active = true;
  console_refresh(true);
}

}  // namespace

void console_start(bool local_call, uint8_t port) { start_console(local_call, true, port); }

void console_start_call_unknown() { start_console(true, false, 0); }

void console_refresh(bool force) {
  spy_refresh(force);
  if (!console.active || console.suspended || console.painting) return;
  if (!force && !due()) return;
  console.painting = 1;
  render_paint(console.term, video_picture());
  console.last_paint_ms = monotonic_ms();
  console.painting = 0;
}

void console_suspend() {
  if (!console.active || console.suspended) return;
  console_refresh(true);
  render_hand_back(console.term);
  console.suspended = true;
}

void console_resume() {
  if (!console.active || !console.suspended) return;
  console.suspended = false;
  render_forget(console.term);
  console.term.resized = 1;
  console_refresh(true);
}

void console_bell() {
  if (!console.active || console.suspended) return;
  char bell = '\a';
  ssize_t ignored = write(terminal_fd(), &bell, 1);
  (void)ignored;
}

void console_shutdown() {
  if (!console.active) return;
  // An exit from a signal that cut into a repaint drops the half-built update.
  if (console.painting) console.term.out_size = 0;
  else if (!console.suspended) console_refresh(true);
  if (!console.suspended) render_hand_back(console.term);
  console.active = false;
  if (held_notice_size > 0) {
    ssize_t ignored = write(2, held_notice, held_notice_size);
    (void)ignored;
    held_notice_size = 0;
  }
}

void console_notice(const char* text) {
  size_t size = std::strlen(text);
  if (console.active && fds_are_one_line(2, terminal_fd())) {
    size = std::min(size, sizeof held_notice - held_notice_size);
    std::memcpy(held_notice + held_notice_size, text, size);
    held_notice_size += size;
    return;
  }
  ssize_t ignored = write(2, text, size);
  (void)ignored;
}
