#include "screen/ansi.h"

#include "platform/video.h"
#include "screen/alarm.h"
#include "screen/ansi_state.h"
#include "screen/screen_state.h"

AnsiState ansi = {Ground, 0, {}, 0, {}, 0, 0, {}};

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t ctrl_v = 0x16;
constexpr uint8_t ctrl_y = 0x19;

// How deep ansi_put is nested: the More pause draws its prompt from inside a call.
int depth = 0;

void show_cursor() { place_cursor(static_cast<uint8_t>(screen.cursor_col), static_cast<uint8_t>(screen.cursor_row)); }

void draw(uint8_t ch) {
  screen.cell_char = ch;
  put_cell();
}

void clear_digits() {
  ansi.digit_count = 0;
  ansi.digits[0] = ansi.digits[1] = 0;
}

void add_digit(uint8_t b) {
  if (ansi.digit_count < 2) ansi.digits[ansi.digit_count] = static_cast<char>(b);
  // Counted on past two so that a long number reads as 0, and never wraps back to a short one.
  if (ansi.digit_count < 255) ++ansi.digit_count;
}

void complete_param() {
  if (ansi.param_count < ansi_max_params) ansi.params[ansi.param_count++] = param_value();
  clear_digits();
}

uint8_t pc_colour(int ansi_colour) {
  // ANSI numbers colours red-green-blue from bit 0, the PC blue-green-red: bits 0 and 2 swap.
  return static_cast<uint8_t>((ansi_colour & 2) | (ansi_colour & 1) << 2 | (ansi_colour & 4) >> 2);
}

void apply_attribute(uint8_t p) {
  uint8_t& a = screen.cell_attr;
  if (p == 0) a = 0x07;
  else if (p == 1) a |= 0x08;
  else if (p == 5) a |= 0x80;
  else if (p == 7) a = static_cast<uint8_t>((a & 0x88) | 0x70);
  else if (p == 8) a = static_cast<uint8_t>((a & 0xF8) | ((a >> 4) & 0x07));
  else if (p >= 30 && p <= 37) a = static_cast<uint8_t>((a & 0xF8) | pc_colour(p - 30));
  else if (p >= 40 && p <= 47) a = static_cast<uint8_t>((a & 0x8F) | pc_colour(p - 40) << 4);
}

void csi_attributes() {
  if (ansi.digit_count > 0) complete_param();
  for (int i = 0; i < ansi.param_count; ++i) apply_attribute(ansi.params[i]);
}

void csi_position() {
  if (ansi.param_count == 1) {
    screen.cursor_row = static_cast<int8_t>(ansi.params[0] - 1);
    screen.cursor_col = static_cast<int8_t>(param_value() - 1);
  } else {
    screen.cursor_row = static_cast<int8_t>(param_value() - 1);
    screen.cursor_col = 0;
  }
  clamp_cursor();
  show_cursor();
}

// Worked out in full before clamping, so that a long move stops at the edge instead of wrapping
// around the 8-bit cursor.
void csi_move(int rows, int cols) {
  int n = param_value() == 0 ? 1 : param_value();
  int row = screen.cursor_row + rows * n;
  int col = screen.cursor_col + cols * n;
  screen.cursor_row = static_cast<int8_t>(row < 0 ? -1 : row > 24 ? 25 : row);
  screen.cursor_col = static_cast<int8_t>(col < 0 ? -1 : col > 79 ? 80 : col);
  clamp_cursor();
  show_cursor();
}

bool csi_final(uint8_t b) {
  switch (b) {
    case 'm':
      csi_attributes();
      return true;
    case 'H':
    case 'f':
      csi_position();
      return true;
    case 'A':
      csi_move(-1, 0);
      return true;
    case 'B':
      csi_move(1, 0);
      return true;
    case 'C':
      csi_move(0, 1);
      return true;
    case 'D':
      csi_move(0, -1);
      return true;
    case 's':
      screen.saved_col = screen.cursor_col;
      screen.saved_row = screen.cursor_row;
      return true;
    case 'u':
      screen.cursor_col = screen.saved_col;
      screen.cursor_row = screen.saved_row;
      show_cursor();
      return true;
    case 'J':
      scroll_screen(25);
      return true;
    case 'K':
      clear_to_end_of_row();
      return true;
  }
  return false;
}

void csi_byte(uint8_t b) {
  ansi.state = Ground;
  if (b >= '0' && b <= '9') {
    add_digit(b);
    ansi.state = CsiParams;
  } else if (b == ';') {
    complete_param();
    ansi.state = CsiParams;
  } else {
    // A final byte acts; any other byte ends the sequence and is dropped.
    csi_final(b);
  }
}

void control_or_draw(uint8_t b) {
  switch (b) {
    case 0x07:
      sound_alarm();
      break;
    case 0x08:
      --screen.cursor_col;
      clamp_cursor();
      show_cursor();
      break;
    case 0x09:
      if (screen.cursor_col < 72) screen.cursor_col = static_cast<int8_t>((screen.cursor_col / 8 + 1) * 8);
      show_cursor();
      break;
    case 0x0A:
      if (++screen.cursor_row > 24) scroll_screen(1);
      show_cursor();
      break;
    case 0x0C:
      scroll_screen(25);
      break;
    case 0x0D:
      screen.cursor_col = 0;
      show_cursor();
      break;
    case esc:
      break;
    default:
      draw(b);
  }
}

void repeat(uint8_t ch, uint8_t count) {
  for (int i = 0; i < count; ++i) draw(ch);
}

// Each row of a block starts below the one before, at the column where the fill began; a row is
// cut at the right edge rather than wrapped, and a block below the last row scrolls the window as
// lines of text would. The cursor is left where the last cell put it. An empty block still sets
// the cell it would have filled with.
void block_fill(uint8_t attr, uint8_t ch, uint8_t height, uint8_t width) {
  screen.cell_attr = attr;
  screen.cell_char = ch;
  if (height == 0 || width == 0) return;
  int8_t start_col = screen.cursor_col;
  int cells = width < 80 - start_col ? width : 80 - start_col;
  for (int row = 0; row < height; ++row) {
    if (row > 0) {
      // A row that reached column 79 has already wrapped onto the next row.
      if (start_col + cells < 80 && ++screen.cursor_row > 24) scroll_screen(1);
      screen.cursor_col = start_col;
    }
    for (int i = 0; i < cells; ++i) draw(ch);
  }
}

void scroll_rectangle(bool down) {
  uint8_t lines = ansi.args[0], top = ansi.args[1], left = ansi.args[2], bottom = ansi.args[3], right = ansi.args[4];
  // The video layer cuts the rectangle to the screen and leaves a crossed one alone.
  if (down) bios_scroll_down(lines, screen.cell_attr, top, left, bottom, right);
  else bios_scroll_up(lines, screen.cell_attr, top, left, bottom, right);
}

void move_by(int rows, int cols) {
  screen.cursor_row = static_cast<int8_t>(screen.cursor_row + rows);
  screen.cursor_col = static_cast<int8_t>(screen.cursor_col + cols);
  clamp_cursor();
}

void start_collecting(uint8_t state, uint8_t count) {
  ansi.state = state;
  ansi.arg_count = count;
}

void command(uint8_t c) {
  switch (c) {
    case 1:
      start_collecting(AttrArg, 1);
      break;
    case 2:
      screen.cell_attr |= 0x80;
      break;
    case 3:
      move_by(-1, 0);
      break;
    case 4:
      move_by(1, 0);
      break;
    case 5:
      move_by(0, -1);
      break;
    case 6:
      move_by(0, 1);
      break;
    case 7:
      clear_to_end_of_row();
      break;
    case 8:
      start_collecting(LocateArgs, 2);
      break;
    case 10:
      start_collecting(ScrollDownArgs, 5);
      break;
    case 11:
      start_collecting(ScrollUpArgs, 5);
      break;
    case 12:
      start_collecting(FillArgs, 4);
      break;
    case 13:
      delete_at_cursor();
      break;
    case 25:
      start_collecting(SkipArgs, 3);
      break;
  }
}

// Runs once the last argument byte of a code sequence is in.
void complete_sequence() {
  uint8_t state = ansi.state;
  ansi.state = Ground;
  uint8_t* a = ansi.args;
  switch (state) {
    case RepeatArgs:
      repeat(a[0], a[1]);
      break;
    case CommandByte:
      command(a[0]);
      break;
    case AttrArg:
      screen.cell_attr = a[0];
      break;
    case LocateArgs:
      screen.cursor_row = static_cast<int8_t>(a[0] - 1);
      screen.cursor_col = static_cast<int8_t>(a[1] - 1);
      clamp_cursor();
      break;
    case ScrollDownArgs:
      scroll_rectangle(true);
      break;
    case ScrollUpArgs:
      scroll_rectangle(false);
      break;
    case FillArgs:
      block_fill(a[0], a[1], a[2], a[3]);
      break;
    case SkipArgs:
      break;
  }
}

void collect(uint8_t b) {
  uint8_t expected = 0;
  switch (ansi.state) {
    case RepeatArgs: expected = 2; break;
    case SkipArgs: expected = 3; break;
    case CommandByte:
    case AttrArg: expected = 1; break;
    case LocateArgs: expected = 2; break;
    case ScrollDownArgs:
    case ScrollUpArgs: expected = 5; break;
    case FillArgs: expected = 4; break;
  }
  if (expected == 0) {
    ansi.state = Ground;
    return;
  }
  ansi.args[expected - ansi.arg_count] = b;
  if (--ansi.arg_count > 0) return;
  complete_sequence();
}

void interpret(uint8_t b) {
  if (ansi.state < Ground) {
    collect(b);
    return;
  }
  // Both code introducers cut into a CSI sequence and leave a pending ESC pending.
  if (b == ctrl_y) {
    start_collecting(RepeatArgs, 2);
    return;
  }
  if (b == ctrl_v) {
    start_collecting(CommandByte, 1);
    return;
  }
  if (ansi.last_byte == esc) {
    if (b == '[') {
      ansi.state = CsiParams;
      ansi.param_count = 0;
      clear_digits();
    } else {
      draw(esc);
      draw(b);
    }
  } else if (ansi.state == CsiParams) {
    csi_byte(b);
  } else {
    control_or_draw(b);
  }
  ansi.last_byte = b;
}

}  // namespace

uint8_t param_value() {
  switch (ansi.digit_count) {
    case 0:
      return 0;
    case 1:
      return static_cast<uint8_t>(ansi.digits[0] - '0');
    case 2:
      return static_cast<uint8_t>((ansi.digits[0] - '0') * 10 + ansi.digits[1] - '0');
  }
  return 0;
}

void ansi_reset() {
  ansi = AnsiState{Ground, 0, {}, 0, {}, 0, 0, {}};
  depth = 0;
}

void ansi_put(uint8_t b) {
  if (depth == 0) {
    ++depth;
    interpret(b);
    --depth;
    return;
  }
  // A nested call (the More pause's prompt) is plain output from Ground with no ESC pending, and
  // must hand the interrupted sequence, repeat or fill back exactly as it was, cell value included.
  AnsiState interrupted = ansi;
  uint8_t interrupted_char = screen.cell_char;
  ansi = AnsiState{Ground, 0, {}, 0, {}, 0, 0, {}};
  ++depth;
  interpret(b);
  --depth;
  ansi = interrupted;
  screen.cell_char = interrupted_char;
}
