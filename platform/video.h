#pragma once
// PC BIOS video (interrupt 10h) and text-mode video memory, held in memory.
#include <cstdint>

// The text mode's screen: the status line on row 0, the caller's window on rows 1 to 24.
constexpr int screen_columns = 80;
constexpr int screen_rows = 25;
constexpr int screen_last_col = screen_columns - 1;
constexpr int screen_last_row = screen_rows - 1;

constexpr uint16_t mono_segment = 0xB000;
constexpr uint16_t colour_segment = 0xB800;

uint8_t bios_video_mode();                  // function 0Fh: ZOLT_VIDEO_MODE
uint16_t* video_memory(uint16_t segment);   // screen_rows x screen_columns cells, character low, attribute high
uint16_t* video_active_cells();             // the video memory of the current mode
void bios_set_cursor(uint8_t row, uint8_t col);     // function 02h
void bios_get_cursor(uint8_t* row, uint8_t* col);   // function 03h
// Functions 06h and 07h: lines 0 blanks the window; corners included.
void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
void bios_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
