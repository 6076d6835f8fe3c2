// The console is a small diff renderer of our own rather than a curses screen: it must paint
// from the exit paths of signal handlers (so static buffers and write(2) only), it shares the
// terminal with the keyboard reader, and the PC screen needs nothing beyond cursor moves, SGR
// colours and a scroll region, which every terminal of the last thirty years understands.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/posix/clock.h"
#include "platform/posix/cp437.h"
#include "platform/posix/fossil_link.h"
#include "platform/posix/screen_dump.h"
#include "platform/posix/terminal.h"
#include "platform/posix/write_all.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/video.h"

namespace {

constexpr int rows = 25;
constexpr int columns = 80;
constexpr uint32_t unknown = 0xFFFFFFFF;
// Repaints between waits come at most this often; the check itself runs every few cells only.
constexpr long long repaint_interval_ms = 30;
constexpr int cells_between_clock_checks = 64;

bool started = false;  // console_start has run
bool active = false;   // painting to an open terminal
bool suspended = false;
volatile sig_atomic_t resized = 1;
volatile sig_atomic_t painting = 0;

// What the terminal shows at each cell of the PC screen, unknown where it may show anything.
uint32_t shown[rows * columns];
int terminal_rows = rows, terminal_columns = columns;
int view_top = 1, view_left = 0;  // first window row and first column in view
int shown_attr = -1;              // SGR state of the terminal, -1 when unknown
int terminal_row = -1, terminal_col = -1;
bool cursor_visible = true;  // as far as we know; a fresh start hides it once to be sure
bool need_clear = true;
bool monochrome = false;  // the mode the picture on the terminal was drawn for
int countdown = 1;
long long last_paint_ms = 0;

char out[64 * 1024];
size_t out_size = 0;

void flush_out() {
  write_all(terminal_fd(), out, out_size);
  out_size = 0;
}

void emit(const char* bytes, size_t size) {
  if (out_size + size > sizeof out) flush_out();
  std::memcpy(out + out_size, bytes, size);
  out_size += size;
}

void emit(const char* text) { emit(text, std::strlen(text)); }

void emit_number(int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  char text[12];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  emit(text, static_cast<size_t>(count));
}

void move_to(int term_row, int term_col) {
  if (term_row == terminal_row && term_col == terminal_col) return;
  emit("\x1b[");
  emit_number(term_row + 1);
  emit(";");
  emit_number(term_col + 1);
  emit("H");
  terminal_row = term_row;
  terminal_col = term_col;
}

// The cursor is hidden while cells change, so it never flickers across the screen.
void hide_cursor() {
  if (!cursor_visible) return;
  emit("\x1b[?25l");
  cursor_visible = false;
}

// PC colours are blue-green-red from bit 0, the terminal's red-green-blue.
int terminal_colour(int pc) { return (pc & 2) | (pc & 1) << 2 | (pc & 4) >> 2; }

// The monochrome adapter has no colours: black on grey is reverse, foreground 1 is underlined,
// black on black is hidden, anything else is grey on black, bright with bit 3.
void emit_mono_colours(int attr) {
  int fg = attr & 7, bg = (attr >> 4) & 7;
  bool bright = attr & 0x08;
  if (bg == 7 && fg == 0) emit(bright ? "90;47" : "30;47");
  else if (fg == 0 && bg == 0) emit("30;40");
  else emit(bright ? (fg == 1 ? "97;40;4" : "97;40") : (fg == 1 ? "37;40;4" : "37;40"));
}

void set_attr(int attr) {
  int key = monochrome ? attr | 0x100 : attr;
  if (key == shown_attr) return;
  emit("\x1b[0;");
  if (monochrome) {
    emit_mono_colours(attr);
  } else {
    int fg = terminal_colour(attr & 7);
    emit_number((attr & 0x08) ? 90 + fg : 30 + fg);
    emit(";");
    emit_number(40 + terminal_colour((attr >> 4) & 7));
  }
  if (attr & 0x80) emit(";5");
  emit("m");
  shown_attr = key;
}

void read_terminal_size() {
  winsize size{};
  if (ioctl(terminal_fd(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    terminal_rows = size.ws_row;
    terminal_columns = size.ws_col;
  } else {
    terminal_rows = rows;
    terminal_columns = columns;
  }
}

void forget_shown() {
  for (uint32_t& cell : shown) cell = unknown;
  need_clear = true;
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// A terminal smaller than the PC screen shows the status line and the part of the window around
// the hardware cursor, so the sysop always sees where output is going.
void choose_view() {
  uint8_t cursor_row, cursor_col;
  bios_get_cursor(&cursor_row, &cursor_col);
  int window_rows = terminal_rows - 1;
  int top = window_rows >= rows - 1 ? 1 : clamp(cursor_row - window_rows + 1, 1, rows - window_rows);
  int left = terminal_columns >= columns ? 0 : clamp(cursor_col - terminal_columns + 1, 0, columns - terminal_columns);
  if (top != view_top || left != view_left) forget_shown();
  view_top = top;
  view_left = left;
}

int visible_rows() { return terminal_rows < rows ? terminal_rows : rows; }
int visible_columns() { return terminal_columns < columns ? terminal_columns : columns; }
int screen_row_of(int term_row) { return term_row == 0 ? 0 : view_top + term_row - 1; }

// A blank of character 0 looks like a space in the same colours; blink shows nothing on it.
// The foreground still counts, as many terminals draw the cursor in it.
bool looks_same(uint32_t on_terminal, uint16_t cell) {
  if (on_terminal == cell) return true;
  if (on_terminal == unknown) return false;
  auto blank = [](uint32_t c) { return (c & 0xFF) == 0 || (c & 0xFF) == ' '; };
  return blank(on_terminal) && blank(cell) && ((on_terminal ^ cell) & 0x7F00) == 0;
}

// When output has scrolled the window, the terminal scrolls its own copy and only the new lines
// are sent: a screenful of scrolling text costs about one screenful of bytes, not 24.
void follow_scroll(const uint16_t* now) {
  if (terminal_rows < rows || terminal_columns < columns) return;
  auto same_row = [&](int screen_row, int shown_row) {
    for (int col = 0; col < columns; ++col)
      if (!looks_same(shown[shown_row * columns + col], now[screen_row * columns + col])) return false;
    return true;
  };
  auto blank_row = [&](int screen_row) {
    for (int col = 0; col < columns; ++col) {
      uint8_t ch = static_cast<uint8_t>(now[screen_row * columns + col]);
      if (ch != ' ' && ch != 0) return false;
    }
    return true;
  };
  int best = 0, best_matches = 0;
  for (int row = 1; row < rows; ++row)
    if (!blank_row(row) && same_row(row, row)) ++best_matches;
  for (int shift = 1; shift < rows - 1; ++shift) {
    int matches = 0;
    for (int row = 1; row + shift < rows; ++row)
      if (!blank_row(row) && same_row(row, row + shift)) ++matches;
    if (matches > best_matches) {
      best = shift;
      best_matches = matches;
    }
  }
  if (best == 0) return;
  hide_cursor();
  set_attr(0x07);
  emit("\x1b[2;25r\x1b[25;1H");
  for (int i = 0; i < best; ++i) emit("\n");
  emit("\x1b[r");
  // Setting the region homes the cursor.
  terminal_row = terminal_col = 0;
  std::memmove(&shown[1 * columns], &shown[(1 + best) * columns], sizeof(uint32_t) * columns * (rows - 1 - best));
  // The lines that open up are blank in the background of the attribute set for the scroll.
  for (int row = rows - best; row < rows; ++row)
    for (int col = 0; col < columns; ++col) shown[row * columns + col] = 0x0720;
}

void paint() {
  if (resized) {
    resized = 0;
    read_terminal_size();
    forget_shown();
  }
  choose_view();
  // The same cells look different in the other mode, so a mode change repaints everything.
  if ((bios_video_mode() == 7) != monochrome) {
    monochrome = !monochrome;
    forget_shown();
  }
  if (need_clear) {
    hide_cursor();
    emit("\x1b[0m\x1b[H\x1b[2J");
    shown_attr = -1;  // after a reset the colours are the terminal's own, not ours
    terminal_row = terminal_col = 0;
    need_clear = false;
  }
  const uint16_t* now = video_active_cells();
  follow_scroll(now);
  int term_rows = visible_rows(), term_cols = visible_columns();
  for (int term_row = 0; term_row < term_rows; ++term_row) {
    int row = screen_row_of(term_row);
    for (int term_col = 0; term_col < term_cols; ++term_col) {
      int col = view_left + term_col;
      uint16_t cell = now[row * columns + col];
      if (looks_same(shown[row * columns + col], cell)) continue;
      hide_cursor();
      move_to(term_row, term_col);
      set_attr(cell >> 8);
      const Cp437Glyph& glyph = cp437_glyphs[cell & 0xFF];
      emit(glyph.bytes, glyph.length);
      shown[row * columns + col] = cell;
      // In the last column the terminal holds the cursor there with a wrap pending.
      if (term_col + 1 < terminal_columns) ++terminal_col;
      else terminal_row = terminal_col = -1;
    }
  }
  uint8_t cursor_row, cursor_col;
  bios_get_cursor(&cursor_row, &cursor_col);
  int term_row = cursor_row == 0 ? 0 : cursor_row - view_top + 1;
  int term_col = cursor_col - view_left;
  if (term_row >= 0 && term_row < term_rows && term_col >= 0 && term_col < term_cols) {
    move_to(term_row, term_col);
    if (!cursor_visible) emit("\x1b[?25h");
    cursor_visible = true;
  } else {
    hide_cursor();
  }
  flush_out();
}

void on_resize(int) { resized = 1; }

bool due() {
  if (--countdown > 0) return false;
  countdown = cells_between_clock_checks;
  return monotonic_ms() - last_paint_ms >= repaint_interval_ms;
}

void note_paint_time() { last_paint_ms = monotonic_ms(); }

// Leaves the terminal as a shell expects it: own colours, visible cursor, on a fresh last line.
void hand_back() {
  emit("\x1b[0m\x1b[?25h");
  cursor_visible = true;
  shown_attr = -1;
  terminal_row = terminal_col = -1;
  emit("\x1b[");
  emit_number(visible_rows());
  emit(";1H\r\n");
  flush_out();
}

// /dev/tty is only an alias of the controlling terminal, so its device number says nothing:
// a descriptor is that terminal when the terminal's session is ours.
bool is_controlling_terminal(int fd) { return isatty(fd) && tcgetsid(fd) == getsid(0); }

bool same_device(const char* path, int fd) {
  struct stat terminal, link;
  return stat(path, &terminal) == 0 && S_ISCHR(terminal.st_mode) && fstat(fd, &link) == 0 && S_ISCHR(link.st_mode) &&
         link.st_rdev == terminal.st_rdev;
}

bool is_that_terminal(const char* path, int fd) {
  return std::strcmp(path, "/dev/tty") == 0 ? is_controlling_terminal(fd) : same_device(path, fd);
}

// The console is never the caller's channel: a remote call whose link is the console's
// terminal runs without one. A line that the link opens by path is never checked here.
bool link_is_terminal(const char* path) {
  int fds[2];
  int count = link_backend().inherited_fds(fds);
  for (int i = 0; i < count; ++i)
    if (is_that_terminal(path, fds[i])) return true;
  return false;
}

bool open_console(bool local_call) {
  const char* path = settings.console_path.empty() ? "/dev/tty" : settings.console_path.c_str();
  switch (settings.console) {
    case ConsoleKind::None:
      return false;
    case ConsoleKind::Default:
      if (!local_call && link_is_terminal(path)) return false;
      return terminal_may_take(path) && terminal_open(path);
    case ConsoleKind::Tty:
      if (terminal_open(path)) return true;
      std::fprintf(stderr, "zolt: ZOLT_CONSOLE: cannot open %s as a terminal\n", path);
      dos_exit(1);
  }
  return false;
}

}  // namespace

void console_start(bool local_call) {
  if (started) return;
  started = true;
  screen_dump_start();
  if (!open_console(local_call)) return;
  struct sigaction action {};
  action.sa_handler = on_resize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  resized = 1;
  active = true;
  console_refresh(true);
}

void console_refresh(bool force) {
  if (!active || suspended || painting) return;
  if (!force && !due()) return;
  painting = 1;
  paint();
  note_paint_time();
  painting = 0;
}

void console_suspend() {
  if (!active || suspended) return;
  console_refresh(true);
  hand_back();
  suspended = true;
}

void console_resume() {
  if (!active || !suspended) return;
  suspended = false;
  forget_shown();
  resized = 1;
  console_refresh(true);
}

void console_bell() {
  if (!active || suspended) return;
  char bell = '\a';
  ssize_t ignored = write(terminal_fd(), &bell, 1);
  (void)ignored;
}

void console_shutdown() {
  if (!active) return;
  // An exit from a signal that cut into a repaint drops the half-built update.
  if (painting) out_size = 0;
  else if (!suspended) console_refresh(true);
  if (!suspended) hand_back();
  active = false;
}
