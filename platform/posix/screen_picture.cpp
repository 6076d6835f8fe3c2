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
  for (int col = 0; col < screen_columns; ++col) {
    uint8_t ch = *notice != '\0' ? static_cast<uint8_t>(*notice++) : ' ';
    with_notice[col] = static_cast<uint16_t>(sysop_notice_attr << 8 | ch);
  }
  return with_notice;
}

}  // namespace

ScreenPicture video_picture() {
  ScreenPicture picture{};
  picture.cells = cells_shown(video_active_cells());
  bios_get_cursor(&picture.cursor_row, &picture.cursor_col);
  picture.monochrome = bios_video_mode() == 7;
  return picture;
}
