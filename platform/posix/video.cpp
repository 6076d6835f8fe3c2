#include "platform/video.h"

#include <cstring>

#include "platform/settings.h"

namespace {

constexpr int rows = screen_rows;
constexpr int columns = screen_columns;

uint16_t segments[2][rows * columns];
uint8_t cursor_row, cursor_col;

// The BIOS clips a window to the screen; a window whose corners are crossed changes nothing.
bool clip_window(uint8_t top, uint8_t left, uint8_t& bottom, uint8_t& right) {
  if (bottom > rows - 1) bottom = rows - 1;
  if (right > columns - 1) right = columns - 1;
  return top <= bottom && left <= right;
}

// Four cells to a store: a scroll of plain text blanks a row for every line.
void blank_cells(uint16_t* cell, int count, uint8_t attr) {
  uint16_t blank = static_cast<uint16_t>(attr << 8 | ' ');
  uint64_t four = blank * 0x0001000100010001ull;
  int col = 0;
  for (; col + 4 <= count; col += 4) std::memcpy(cell + col, &four, sizeof four);
  for (; col < count; ++col) cell[col] = blank;
}

// count rows of the window, columns left to right, from row `from` on to row `to` on. Rows as wide
// as the screen lie end to end and move as one block: the window of every scroll of the caller's
// text is such, and a scroll of many lines at once moves the whole window.
void move_rows(uint16_t* cells, int to, int from, int count, uint8_t left, uint8_t right) {
  if (count <= 0) return;
  if (left == 0 && right == columns - 1) {
    std::memmove(&cells[to * columns], &cells[from * columns], static_cast<size_t>(count * columns) * sizeof(uint16_t));
    return;
  }
  // Row by row, in the order that never overwrites a row still to be moved.
  for (int i = 0; i < count; ++i) {
    int k = to < from ? i : count - 1 - i;
    std::memmove(&cells[(to + k) * columns + left], &cells[(from + k) * columns + left],
                 static_cast<size_t>(right - left + 1) * sizeof(uint16_t));
  }
}

// Blanks count rows of the window from row first on, in one run where the rows are whole.
void blank_window_rows(uint16_t* cells, int first, int count, uint8_t left, uint8_t right, uint8_t attr) {
  if (left == 0 && right == columns - 1) {
    blank_cells(cells + first * columns, count * columns, attr);
    return;
  }
  for (int row = first; row < first + count; ++row) blank_cells(cells + row * columns + left, right - left + 1, attr);
}

}  // namespace

uint8_t bios_video_mode() { return static_cast<uint8_t>(settings.video_mode); }

uint16_t* video_memory(uint16_t segment) { return segments[segment == mono_segment ? 0 : 1]; }

uint16_t* video_active_cells() { return video_memory(bios_video_mode() == 7 ? mono_segment : colour_segment); }

void bios_set_cursor(uint8_t row, uint8_t col) {
  cursor_row = row;
  cursor_col = col;
}

void bios_get_cursor(uint8_t* row, uint8_t* col) {
  *row = cursor_row;
  *col = cursor_col;
}

void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  if (!clip_window(top, left, bottom, right)) return;
  uint16_t* cells = video_active_cells();
  int height = bottom - top + 1;
  int moved = (lines == 0 || lines >= height) ? 0 : height - lines;
  move_rows(cells, top, top + lines, moved, left, right);
  blank_window_rows(cells, top + moved, height - moved, left, right, attr);
}

void bios_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  if (!clip_window(top, left, bottom, right)) return;
  uint16_t* cells = video_active_cells();
  int height = bottom - top + 1;
  int moved = (lines == 0 || lines >= height) ? 0 : height - lines;
  move_rows(cells, top + lines, top, moved, left, right);
  blank_window_rows(cells, top, height - moved, left, right, attr);
}
