#include "platform/posix/screen_picture.h"

#include <cstring>

#include "platform/posix/sysop_notice.h"
#include "platform/video.h"

namespace {

// The screen with the sysop's notice over its top row; video memory itself keeps what the
// caller was sent.
uint16_t with_notice[screen_rows * screen_columns];

const uint16_t* cells_shown(const uint16_t* cells) {
  const char* notice = sysop_notice_text();
  if (notice == nullptr) return cells;
  std::memcpy(with_notice, cells, sizeof with_notice);
  paint_top_row(with_notice, notice, sysop_notice_attr);
  return with_notice;
}

}  // namespace

void paint_top_row(uint16_t* cells, const char* text, uint8_t attr) {
  for (int col = 0; col < screen_columns; ++col) {
    uint8_t ch = *text != '\0' ? static_cast<uint8_t>(*text++) : ' ';
    cells[col] = static_cast<uint16_t>(attr << 8 | ch);
  }
}

ScreenPicture video_picture() {
  ScreenPicture picture{};
  picture.cells = cells_shown(video_active_cells());
  bios_get_cursor(&picture.cursor_row, &picture.cursor_col);
  picture.monochrome = bios_video_mode() == 7;
  return picture;
}
