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
