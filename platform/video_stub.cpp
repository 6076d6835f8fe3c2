#include "platform/video.h"

namespace {
uint16_t segments[2][80 * 25];
uint8_t cursor_row, cursor_col;
}  // namespace

uint8_t bios_video_mode() { return 3; }
uint16_t* video_memory(uint16_t segment) { return segments[segment == mono_segment ? 0 : 1]; }
void bios_set_cursor(uint8_t row, uint8_t col) { cursor_row = row, cursor_col = col; }
void bios_get_cursor(uint8_t* row, uint8_t* col) { *row = cursor_row, *col = cursor_col; }
void bios_scroll_up(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void bios_scroll_down(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
