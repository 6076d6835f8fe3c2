#include "screen/screen_state.h"

#include "platform/console.h"
#include "platform/video.h"
#include "screen/status_line.h"

ScreenState screen;

namespace {

MorePrompt ask_for_more = nullptr;

uint16_t* cell_address(int row, int col) { return video_active_cells() + row * screen_columns + col; }

uint16_t cell_value(uint8_t ch, uint8_t attr) { return static_cast<uint16_t>(attr << 8 | ch); }

void more_pause() {
  uint8_t kept = screen.lines_since_pause++;
  if (kept <= 21) return;
  screen.lines_since_pause = 0;
  ask_for_more();
  screen.lines_since_pause = 0;
}

}  // namespace

// The mode is asked before every cell-writing operation, so a mode change takes effect at once.

void count_lines_from_cursor() { screen.lines_since_pause = static_cast<uint8_t>(screen_last_row - screen.cursor_row); }

void init_screen_state(MorePrompt more_prompt) {
  ask_for_more = more_prompt;
  // The console's terminal is cleared when it opens, so the BIOS cursor starts at the top left.
  uint8_t row, col;
  bios_get_cursor(&row, &col);
  screen.cell_attr = 0x07;
  screen.cursor_col = static_cast<int8_t>(col);
  screen.cursor_row = static_cast<int8_t>(row);
  clamp_cursor();
}

void place_cursor(uint8_t col, uint8_t row) { bios_set_cursor(row, col); }

void clamp_cursor() {
  if (screen.cursor_col < 0) screen.cursor_col = 0;
  if (screen.cursor_col > screen_last_col) screen.cursor_col = screen_last_col;
  if (screen.cursor_row < 0) screen.cursor_row = 0;
  if (screen.cursor_row > screen_last_row) screen.cursor_row = screen_last_row;
}

void put_cell() {
  *cell_address(screen.cursor_row, screen.cursor_col) = cell_value(screen.cell_char, screen.cell_attr);
  if (++screen.cursor_col > screen_last_col) {
    screen.cursor_col = 0;
    if (++screen.cursor_row > screen_last_row) scroll_screen(1);
  }
  place_cursor(static_cast<uint8_t>(screen.cursor_col), static_cast<uint8_t>(screen.cursor_row));
  console_refresh(false);
}

void clear_to_end_of_row() {
  uint16_t* row = cell_address(screen.cursor_row, 0);
  uint16_t blank = cell_value(0, screen.cell_attr);
  for (int col = screen.cursor_col; col <= screen_last_col; ++col) row[col] = blank;
}

// Removes the cell under the cursor; the rest of the row moves one cell left and the freed last
// cell is blanked as clear_to_end_of_row blanks, so both erasures look alike.
void delete_at_cursor() {
  uint16_t* row = cell_address(screen.cursor_row, 0);
  for (int col = screen.cursor_col; col < screen_last_col; ++col) row[col] = row[col + 1];
  row[screen_last_col] = cell_value(0, screen.cell_attr);
}

void scroll_screen(uint8_t lines) {
  bios_scroll_up(lines, screen.cell_attr, 1, 0, screen_last_row, screen_last_col);
  if (screen.status_live == 1) draw_status_line();
  screen.cursor_col = 0;
  // Row 24 after one line, row 0 after the clear by 25; any other count still lands on the screen.
  int row = screen_rows - lines;
  screen.cursor_row = static_cast<int8_t>(row < 0 ? 0 : row > screen_last_row ? screen_last_row : row);
  place_cursor(static_cast<uint8_t>(screen.cursor_col), static_cast<uint8_t>(screen.cursor_row));
  console_refresh(false);
  if (screen.paging == 1 && lines == 1) more_pause();
  else if (screen.paging == 1) ++screen.lines_since_pause;
}
