// The caller's stream on the local screen, one byte at a time. The model is an ANSI X3.64
// terminal of the VT100 kind for escape sequences (ESC "[", decimal parameters separated by ";",
// a final byte) together with the AVATAR level-0 codes: Ctrl-Y repeats a character, and Ctrl-V
// brings a command byte and its binary arguments. It departs from them where callers' art and
// the PC screen are better served:
// - Only ESC "[" begins a sequence. ESC and any other byte show as two glyphs; 9Bh is a glyph.
// - A parameter has at most two digits (three or more read as 0), and sixteen are kept. There are
//   no private or intermediate bytes and no controls inside a sequence: "?", a space, a control
//   byte or an unknown final ends it and is lost, though an ESC there is left pending. Ctrl-V
//   and Ctrl-Y abandon a sequence and leave a pending ESC pending.
// - "J" clears the window below the status line and homes the cursor, and "K" clears to the end
//   of the row, whatever their parameters. "H" takes row;column only with exactly one ";" before
//   the column, otherwise the last number as the row. "s" and "u" save and restore the cursor.
// - "m" knows 0, 1, 5, 7, 8, 30-37 and 40-47; only 0 turns anything off, 7 gives black on grey
//   and 8 paints the foreground in the background colour.
// - Cursor moves stop at the edges; LF on the last row scrolls and returns the carriage; tab
//   stops are every 8 columns up to 72.
// - FF clears in the present attribute rather than setting it to 3. Of the extended AVATAR
//   commands, 9 (insert mode) does nothing; 10 scrolls down and 11 up, the other way round from
//   the extended set; 12 fills a block from the cursor with attribute, character, height and
//   width (the set's 13); 13 deletes the character under the cursor (its 14); and 25 skips three
//   bytes where the set repeats a pattern.
#include "screen/ansi.h"

#include "platform/control_codes.h"
#include "platform/video.h"
#include "screen/alarm.h"
#include "screen/ansi_probe.h"
#include "screen/ansi_state.h"
#include "screen/screen_state.h"

AnsiState ansi = {Ground, 0, {}, 0, {}, 0, 0, {}};

namespace {

constexpr int tab_width = 8, last_tab_stop = 72;

// What a code sequence does once its last argument byte is in, or at once if it has none.
enum class Code : uint8_t {
  Repeat, Command, Attribute, Blink, Up, Down, Left, Right, ClearRow, Locate, ScrollDown, ScrollUp, Fill, Delete, Skip
};

// Marks the rows of Ctrl-Y and Ctrl-V themselves, which take no command byte.
constexpr int introducer = -1;

struct CodeSequence {
  uint8_t lead;     // Ctrl-Y or Ctrl-V
  int command;      // the byte after Ctrl-V
  Code code;
  uint8_t state;    // collects the arguments; Ground for a command that has none
  uint8_t arg_count;
};

// Every code sequence obeyed; a Ctrl-V command byte not listed is dropped. Starting a sequence
// and collecting its arguments both read the state and the count from here.
constexpr CodeSequence code_sequences[] = {
    {ctrl_y, introducer, Code::Repeat,     RepeatArgs,     2},  // character, count
    {ctrl_v, introducer, Code::Command,    CommandByte,    1},  // the command byte
    {ctrl_v, 1,          Code::Attribute,  AttrArg,        1},  // attribute
    {ctrl_v, 2,          Code::Blink,      Ground,         0},
    {ctrl_v, 3,          Code::Up,         Ground,         0},
    {ctrl_v, 4,          Code::Down,       Ground,         0},
    {ctrl_v, 5,          Code::Left,       Ground,         0},
    {ctrl_v, 6,          Code::Right,      Ground,         0},
    {ctrl_v, 7,          Code::ClearRow,   Ground,         0},
    {ctrl_v, 8,          Code::Locate,     LocateArgs,     2},  // row, column, counted from 1
    {ctrl_v, 10,         Code::ScrollDown, ScrollDownArgs, 5},  // lines, top, left, bottom, right, from 0
    {ctrl_v, 11,         Code::ScrollUp,   ScrollUpArgs,   5},  // as 10
    {ctrl_v, 12,         Code::Fill,       FillArgs,       4},  // attribute, character, height, width
    {ctrl_v, 13,         Code::Delete,     Ground,         0},
    {ctrl_v, 25,         Code::Skip,       SkipArgs,       3},  // read and dropped
};

// A collecting state must name one sequence, whose arguments fit in AnsiState.
constexpr bool collecting_states_sound() {
  for (const CodeSequence& s : code_sequences) {
    if ((s.state < Ground) != (s.arg_count > 0) || s.arg_count > sizeof AnsiState{}.args) return false;
    for (const CodeSequence& t : code_sequences)
      if (&s != &t && s.state < Ground && s.state == t.state) return false;
  }
  return true;
}
static_assert(collecting_states_sound());

// What a CSI final byte does with the parameters gathered before it.
enum class Csi : uint8_t { Attributes, Position, Up, Down, Right, Left, SaveCursor, RestoreCursor, ClearScreen, ClearRow };

struct CsiFinal {
  uint8_t byte;
  Csi action;
};

constexpr CsiFinal csi_finals[] = {
    {'m', Csi::Attributes},     // each parameter in turn
    {'H', Csi::Position},       // row;column or a row alone, counted from 1
    {'f', Csi::Position},
    {'A', Csi::Up},             // by the last number, 0 counting as 1
    {'B', Csi::Down},
    {'C', Csi::Right},
    {'D', Csi::Left},
    {'s', Csi::SaveCursor},
    {'u', Csi::RestoreCursor},
    {'J', Csi::ClearScreen},    // whatever the parameters
    {'K', Csi::ClearRow},
};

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
  screen.cursor_row = static_cast<int8_t>(row < 0 ? -1 : row > screen_last_row ? screen_rows : row);
  screen.cursor_col = static_cast<int8_t>(col < 0 ? -1 : col > screen_last_col ? screen_columns : col);
  clamp_cursor();
  show_cursor();
}

void csi_dispatch(Csi action) {
  switch (action) {
    case Csi::Attributes:
      csi_attributes();
      break;
    case Csi::Position:
      csi_position();
      break;
    case Csi::Up:
      csi_move(-1, 0);
      break;
    case Csi::Down:
      csi_move(1, 0);
      break;
    case Csi::Right:
      csi_move(0, 1);
      break;
    case Csi::Left:
      csi_move(0, -1);
      break;
    case Csi::SaveCursor:
      screen.saved_col = screen.cursor_col;
      screen.saved_row = screen.cursor_row;
      break;
    case Csi::RestoreCursor:
      screen.cursor_col = screen.saved_col;
      screen.cursor_row = screen.saved_row;
      show_cursor();
      break;
    case Csi::ClearScreen:
      scroll_screen(screen_rows);
      break;
    case Csi::ClearRow:
      clear_to_end_of_row();
      break;
  }
}

const CsiFinal* find_final(uint8_t b) {
  for (const CsiFinal& f : csi_finals)
    if (f.byte == b) return &f;
  return nullptr;
}

void csi_byte(uint8_t b) {
  ansi.state = Ground;
  if (b >= '0' && b <= '9') {
    add_digit(b);
    ansi.state = CsiParams;
  } else if (b == ';') {
    complete_param();
    ansi.state = CsiParams;
  } else if (const CsiFinal* f = find_final(b)) {
    csi_dispatch(f->action);
  }
  // Any other byte ends the sequence and is dropped.
}

void control_or_draw(uint8_t b) {
  switch (b) {
    case bell:
      sound_alarm();
      break;
    case backspace:
      --screen.cursor_col;
      clamp_cursor();
      show_cursor();
      break;
    case tab:
      if (screen.cursor_col < last_tab_stop) screen.cursor_col = static_cast<int8_t>((screen.cursor_col / tab_width + 1) * tab_width);
      show_cursor();
      break;
    case line_feed:
      if (++screen.cursor_row > screen_last_row) scroll_screen(1);
      show_cursor();
      break;
    case form_feed:
      scroll_screen(screen_rows);
      break;
    case carriage_return:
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
  int cells = width < screen_columns - start_col ? width : screen_columns - start_col;
  for (int row = 0; row < height; ++row) {
    if (row > 0) {
      // A row that reached the last column has already wrapped onto the next row.
      if (start_col + cells < screen_columns && ++screen.cursor_row > screen_last_row) scroll_screen(1);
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

const CodeSequence* find_sequence(uint8_t lead, int command) {
  for (const CodeSequence& s : code_sequences)
    if (s.lead == lead && s.command == command) return &s;
  return nullptr;
}

const CodeSequence* collecting(uint8_t state) {
  for (const CodeSequence& s : code_sequences)
    if (s.arg_count > 0 && s.state == state) return &s;
  return nullptr;
}

void carry_out(Code code);

void begin(const CodeSequence& s) {
  if (s.arg_count == 0) {
    carry_out(s.code);
    return;
  }
  ansi.state = s.state;
  ansi.arg_count = s.arg_count;
}

void command(uint8_t c) {
  if (const CodeSequence* s = find_sequence(ctrl_v, c)) begin(*s);
}

void carry_out(Code code) {
  uint8_t* a = ansi.args;
  switch (code) {
    case Code::Repeat:
      repeat(a[0], a[1]);
      break;
    case Code::Command:
      command(a[0]);
      break;
    case Code::Attribute:
      screen.cell_attr = a[0];
      break;
    case Code::Blink:
      screen.cell_attr |= 0x80;
      break;
    case Code::Up:
      move_by(-1, 0);
      break;
    case Code::Down:
      move_by(1, 0);
      break;
    case Code::Left:
      move_by(0, -1);
      break;
    case Code::Right:
      move_by(0, 1);
      break;
    case Code::ClearRow:
      clear_to_end_of_row();
      break;
    case Code::Locate:
      screen.cursor_row = static_cast<int8_t>(a[0] - 1);
      screen.cursor_col = static_cast<int8_t>(a[1] - 1);
      clamp_cursor();
      break;
    case Code::ScrollDown:
      scroll_rectangle(true);
      break;
    case Code::ScrollUp:
      scroll_rectangle(false);
      break;
    case Code::Fill:
      block_fill(a[0], a[1], a[2], a[3]);
      break;
    case Code::Delete:
      delete_at_cursor();
      break;
    case Code::Skip:
      break;
  }
}

void collect(uint8_t b) {
  const CodeSequence* s = collecting(ansi.state);
  if (s == nullptr) {
    ansi.state = Ground;
    return;
  }
  ansi.args[s->arg_count - ansi.arg_count] = b;
  if (--ansi.arg_count > 0) return;
  // Back in Ground before the action, which for the command byte of Ctrl-V may collect again.
  ansi.state = Ground;
  carry_out(s->code);
}

void interpret(uint8_t b) {
  // Ctrl-Y and Ctrl-V start a code sequence from plain text and from inside a CSI sequence alike,
  // which they abandon, and leave a pending ESC pending. Each sequence is looked up by a constant,
  // so the lookup is resolved when the program is built.
  if (ansi.state >= Ground && (b == ctrl_y || b == ctrl_v)) {
    begin(b == ctrl_y ? *find_sequence(ctrl_y, introducer) : *find_sequence(ctrl_v, introducer));
    return;
  }
  switch (ansi.state) {
    case Ground:
      if (ansi.last_byte != esc) {
        control_or_draw(b);
      } else if (b == '[') {
        ansi.state = CsiParams;
        ansi.param_count = 0;
        clear_digits();
      } else {
        draw(esc);
        draw(b);
      }
      break;
    case CsiParams:
      csi_byte(b);
      break;
    default:
      // The states below Ground collect argument bytes, which leave last_byte alone.
      collect(b);
      return;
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
  ansi_end_sequence();
  depth = 0;
}

void ansi_end_sequence() { ansi = AnsiState{Ground, 0, {}, 0, {}, 0, 0, {}}; }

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

void ansi_put_run(const uint8_t* bytes, size_t size) {
  size_t i = 0;
  while (i < size) {
    size_t n = 0;
    // Inside a sequence, after an ESC, or nested in a More pause, bytes go one at a time.
    if (depth == 0 && ansi.state == Ground && ansi.last_byte != esc) {
      ++depth;
      n = put_text_run(bytes + i, size - i);
      --depth;
    }
    if (n == 0) {
      ansi_put(bytes[i++]);
      continue;
    }
    ansi.last_byte = bytes[i + n - 1];
    i += n;
  }
}
