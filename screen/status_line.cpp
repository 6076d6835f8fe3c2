#include "screen/status_line.h"

#include "call/call_state.h"
#include "platform/video.h"
#include "screen/screen_state.h"

// Cells are written in place, never through put_cell: nothing may advance, wrap or scroll here,
// and the cursor and the cell value stay as they were.
void draw_status_line() {
  constexpr uint16_t status_attr = 0x70 << 8;
  uint16_t* row = video_active_cells();
  static_assert(sizeof call.status_text == screen_columns);
  for (int col = 0; col < screen_columns; ++col) row[col] = static_cast<uint16_t>(status_attr | static_cast<uint8_t>(call.status_text[col]));
}
