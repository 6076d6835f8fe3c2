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
void blank_row(uint16_t* cells, int row, uint8_t left, uint8_t right, uint8_t attr) {
  uint16_t blank = static_cast<uint16_t>(attr << 8 | ' ');
  uint64_t four = blank * 0x0001000100010001ull;
  uint16_t* cell = cells + row * columns;
  int col = left;
  for (; col + 4 <= right + 1; col += 4) std::memcpy(cell + col, &four, sizeof four);
  for (; col <= right; ++col) cell[col] = blank;
}

void copy_row(uint16_t* cells, int to, int from, uint8_t left, uint8_t right) {
  std::memmove(&cells[to * columns + left], &cells[from * columns + left], static_cast<size_t>(right - left + 1) * sizeof(uint16_t));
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
  for (int i = 0; i < moved; ++i) copy_row(cells, top + i, top + i + lines, left, right);
  for (int row = top + moved; row <= bottom; ++row) blank_row(cells, row, left, right, attr);
}

void bios_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  if (!clip_window(top, left, bottom, right)) return;
  uint16_t* cells = video_active_cells();
  int height = bottom - top + 1;
  int moved = (lines == 0 || lines >= height) ? 0 : height - lines;
  for (int i = 0; i < moved; ++i) copy_row(cells, bottom - i, bottom - i - lines, left, right);
  for (int row = top; row <= bottom - moved; ++row) blank_row(cells, row, left, right, attr);
}
