#include "screen/status_line.h"

#include <cstring>

#include "call/call_state.h"
#include "platform/video.h"
#include "screen/screen_state.h"

// Cells are written in place, never through put_cell: nothing may advance, wrap or scroll here,
// and the cursor and the cell value stay as they were.
namespace {

// The row is painted after every scroll, and its text changes only with the caller's status: its
// cells are kept, and made again only when the text differs from the one they were made of.
struct StatusCells {
  bool made = false;
  char made_of[screen_columns];
  uint16_t cells[screen_columns];
};

StatusCells status_cells;

}  // namespace

void draw_status_line() {
  constexpr uint16_t status_attr = 0x70 << 8;
  static_assert(sizeof call.status_text == screen_columns);
  StatusCells& kept = status_cells;
  if (!kept.made || std::memcmp(kept.made_of, call.status_text, sizeof kept.made_of) != 0) {
    std::memcpy(kept.made_of, call.status_text, sizeof kept.made_of);
    for (int col = 0; col < screen_columns; ++col)
      kept.cells[col] = static_cast<uint16_t>(status_attr | static_cast<uint8_t>(kept.made_of[col]));
    kept.made = true;
  }
  std::memcpy(video_active_cells(), kept.cells, sizeof kept.cells);
}
