#include "screen/status_line.h"

#include "screen/screen_state.h"
#include "shell/call_state.h"

void draw_status_line() {
  int8_t kept_col = screen.cursor_col, kept_row = screen.cursor_row;
  screen.cursor_col = screen.cursor_row = 0;
  uint8_t kept_char = screen.cell_char, kept_attr = screen.cell_attr;
  screen.cell_attr = 0x70;
  // Cells are written in place, never through put_cell: nothing may advance, wrap or scroll here.
  for (int col = 0; col < 80; ++col) {
    screen.cell_char = static_cast<uint8_t>(call.status_text[col]);
    screen_cells()[col] = static_cast<uint16_t>(screen.cell_attr << 8 | screen.cell_char);
  }
  screen.cell_char = kept_char;
  screen.cell_attr = kept_attr;
  screen.cursor_col = kept_col;
  screen.cursor_row = kept_row;
}
