#include "platform/posix/screen_picture.h"

#include "platform/video.h"

ScreenPicture video_picture() {
  ScreenPicture picture{};
  picture.cells = video_active_cells();
  bios_get_cursor(&picture.cursor_row, &picture.cursor_col);
  picture.monochrome = bios_video_mode() == 7;
  return picture;
}
