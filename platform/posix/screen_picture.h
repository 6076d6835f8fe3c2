#pragma once
// The PC screen as something to show: what the console paints and what a spy is sent.
#include <cstdint>

struct ScreenPicture {
  const uint16_t* cells;  // 80 x 25, character low byte, attribute high
  uint8_t cursor_row, cursor_col;
  bool monochrome;  // shown as the monochrome adapter shows it
};

// The active video memory and the BIOS cursor, as they are now.
ScreenPicture video_picture();

// Writes text over the top row of an 80 x 25 cell array, in one attribute, blanks after it:
// the notices that the sysop's screens show above what the caller was sent.
void paint_top_row(uint16_t* cells, const char* text, uint8_t attr);
