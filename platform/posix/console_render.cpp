// A small diff renderer of our own rather than a curses screen: it must paint from the exit paths
// of signal handlers, it shares the terminal with the keyboard reader, and the PC screen needs
// nothing beyond cursor moves, SGR colours and a scroll region, which every terminal of the last
// thirty years understands.
#include "platform/posix/console_render.h"

#include <sys/ioctl.h>

#include <cstring>

#include "platform/cp437.h"
#include "platform/posix/terminal.h"
#include "platform/posix/write_all.h"

namespace {

constexpr int rows = screen_rows;
constexpr int columns = screen_columns;
constexpr uint32_t unknown = 0xFFFFFFFF;  // a cell the terminal may show anything in

void flush_out(ConsoleTerm& t) {
  write_all(terminal_fd(), t.out, t.out_size);
  t.out_size = 0;
}

void emit(ConsoleTerm& t, const char* bytes, size_t size) {
  if (t.out_size + size > sizeof t.out) flush_out(t);
  std::memcpy(t.out + t.out_size, bytes, size);
  t.out_size += size;
}

void emit(ConsoleTerm& t, const char* text) { emit(t, text, std::strlen(text)); }

void emit_number(ConsoleTerm& t, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  char text[12];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  emit(t, text, static_cast<size_t>(count));
}

void move_to(ConsoleTerm& t, int term_row, int term_col) {
  if (term_row == t.row && term_col == t.col) return;
  emit(t, "\x1b[");
  emit_number(t, term_row + 1);
  emit(t, ";");
  emit_number(t, term_col + 1);
  emit(t, "H");
  t.row = term_row;
  t.col = term_col;
}

// The cursor is hidden while cells change, so it never flickers across the screen.
void hide_cursor(ConsoleTerm& t) {
  if (!t.cursor_visible) return;
  emit(t, "\x1b[?25l");
  t.cursor_visible = false;
}

// PC colours are blue-green-red from bit 0, the terminal's red-green-blue.
int terminal_colour(int pc) { return (pc & 2) | (pc & 1) << 2 | (pc & 4) >> 2; }

// The monochrome adapter has no colours: black on grey is reverse, foreground 1 is underlined,
// black on black is hidden, anything else is grey on black, bright with bit 3.
void emit_mono_colours(ConsoleTerm& t, int attr) {
  int fg = attr & 7, bg = (attr >> 4) & 7;
  bool bright = attr & 0x08;
  if (bg == 7 && fg == 0) emit(t, bright ? "90;47" : "30;47");
  else if (fg == 0 && bg == 0) emit(t, "30;40");
  else emit(t, bright ? (fg == 1 ? "97;40;4" : "97;40") : (fg == 1 ? "37;40;4" : "37;40"));
}

void set_attr(ConsoleTerm& t, int attr) {
  int key = t.monochrome ? attr | 0x100 : attr;
  if (key == t.attr) return;
  emit(t, "\x1b[0;");
  if (t.monochrome) {
    emit_mono_colours(t, attr);
  } else {
    int fg = terminal_colour(attr & 7);
    emit_number(t, (attr & 0x08) ? 90 + fg : 30 + fg);
    emit(t, ";");
    emit_number(t, 40 + terminal_colour((attr >> 4) & 7));
  }
  if (attr & 0x80) emit(t, ";5");
  emit(t, "m");
  t.attr = key;
}

void read_terminal_size(ConsoleTerm& t) {
  winsize size{};
  if (ioctl(terminal_fd(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    t.rows = size.ws_row;
    t.columns = size.ws_col;
  } else {
    t.rows = rows;
    t.columns = columns;
  }
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// A terminal smaller than the PC screen shows the status line and the part of the window around
// the hardware cursor, so the sysop always sees where output is going.
void choose_view(ConsoleTerm& t, int cursor_row, int cursor_col) {
  int window_rows = t.rows - 1;
  int top = window_rows >= rows - 1 ? 1 : clamp(cursor_row - window_rows + 1, 1, rows - window_rows);
  int left = t.columns >= columns ? 0 : clamp(cursor_col - t.columns + 1, 0, columns - t.columns);
  if (top != t.view_top || left != t.view_left) render_forget(t);
  t.view_top = top;
  t.view_left = left;
}

int visible_rows(const ConsoleTerm& t) { return t.rows < rows ? t.rows : rows; }
int visible_columns(const ConsoleTerm& t) { return t.columns < columns ? t.columns : columns; }
int screen_row_of(const ConsoleTerm& t, int term_row) { return term_row == 0 ? 0 : t.view_top + term_row - 1; }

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
void follow_scroll(ConsoleTerm& t, const uint16_t* now) {
  if (t.rows < rows || t.columns < columns) return;
  auto same_row = [&](int screen_row, int shown_row) {
    for (int col = 0; col < columns; ++col)
      if (!looks_same(t.shown[shown_row * columns + col], now[screen_row * columns + col])) return false;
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
  hide_cursor(t);
  set_attr(t, 0x07);
  emit(t, "\x1b[2;25r\x1b[25;1H");
  for (int i = 0; i < best; ++i) emit(t, "\n");
  emit(t, "\x1b[r");
  // Setting the region homes the cursor.
  t.row = t.col = 0;
  std::memmove(&t.shown[1 * columns], &t.shown[(1 + best) * columns], sizeof(uint32_t) * static_cast<size_t>(columns * (rows - 1 - best)));
  // The lines that open up are blank in the background of the attribute set for the scroll.
  for (int row = rows - best; row < rows; ++row)
    for (int col = 0; col < columns; ++col) t.shown[row * columns + col] = 0x0720;
}

}  // namespace

void render_forget(ConsoleTerm& t) {
  for (uint32_t& cell : t.shown) cell = unknown;
  t.need_clear = true;
}

void render_paint(ConsoleTerm& t, const ScreenPicture& picture) {
  if (t.resized) {
    t.resized = 0;
    read_terminal_size(t);
    render_forget(t);
  }
  choose_view(t, picture.cursor_row, picture.cursor_col);
  // The same cells look different in the other mode, so a mode change repaints everything.
  if (picture.monochrome != t.monochrome) {
    t.monochrome = !t.monochrome;
    render_forget(t);
  }
  if (t.need_clear) {
    hide_cursor(t);
    emit(t, "\x1b[0m\x1b[H\x1b[2J");
    t.attr = -1;  // after a reset the colours are the terminal's own, not ours
    t.row = t.col = 0;
    t.need_clear = false;
  }
  const uint16_t* now = picture.cells;
  follow_scroll(t, now);
  int term_rows = visible_rows(t), term_cols = visible_columns(t);
  for (int term_row = 0; term_row < term_rows; ++term_row) {
    int row = screen_row_of(t, term_row);
    for (int term_col = 0; term_col < term_cols; ++term_col) {
      int col = t.view_left + term_col;
      uint16_t cell = now[row * columns + col];
      if (looks_same(t.shown[row * columns + col], cell)) continue;
      hide_cursor(t);
      move_to(t, term_row, term_col);
      set_attr(t, cell >> 8);
      const Cp437Glyph& glyph = cp437_glyphs[cell & 0xFF];
      emit(t, glyph.bytes, glyph.length);
      t.shown[row * columns + col] = cell;
      // In the last column the terminal holds the cursor there with a wrap pending.
      if (term_col + 1 < t.columns) ++t.col;
      else t.row = t.col = -1;
    }
  }
  int term_row = picture.cursor_row == 0 ? 0 : picture.cursor_row - t.view_top + 1;
  int term_col = picture.cursor_col - t.view_left;
  if (term_row >= 0 && term_row < term_rows && term_col >= 0 && term_col < term_cols) {
    move_to(t, term_row, term_col);
    if (!t.cursor_visible) emit(t, "\x1b[?25h");
    t.cursor_visible = true;
  } else {
    hide_cursor(t);
  }
  flush_out(t);
}

void render_hand_back(ConsoleTerm& t) {
  emit(t, "\x1b[0m\x1b[?25h");
  t.cursor_visible = true;
  t.attr = -1;
  t.row = t.col = -1;
  emit(t, "\x1b[");
  emit_number(t, visible_rows(t));
  emit(t, ";1H\r\n");
  flush_out(t);
}
