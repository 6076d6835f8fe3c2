#pragma once
// The console's diff renderer: what the sysop's terminal shows of the PC screen, and the bytes
// that bring it up to date with video memory. It paints from the exit paths of signal handlers,
// so it uses its record's own buffer and write(2) only.
#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "platform/posix/screen_picture.h"
#include "platform/video.h"

// The terminal as far as we know it.
// The small fields come first: set at start in every node, they then share one page with the
// rest of the state, and a node without a console never touches the buffers.
struct ConsoleTerm {
  int rows = screen_rows, columns = screen_columns;  // the terminal's size
  int view_top = 1, view_left = 0;  // first window row and first column in view
  int attr = -1;                    // SGR state, -1 when unknown
  int row = -1, col = -1;           // the cursor, -1 when unknown
  bool cursor_visible = true;       // a fresh start hides it once to be sure
  bool need_clear = true;
  bool monochrome = false;  // the mode the picture was drawn for
  volatile sig_atomic_t resized = 1;  // the size must be read again before the next paint
  size_t out_size = 0;
  uint32_t shown[screen_rows * screen_columns];  // what each cell of the PC screen shows there
  char out[64 * 1024];                           // the update being built
};

// Brings the terminal up to date with the picture: its cells and its cursor.
void render_paint(ConsoleTerm& term, const ScreenPicture& picture);
// Forgets what the terminal shows: the next paint clears it and draws every cell.
void render_forget(ConsoleTerm& term);
// Leaves the terminal as a shell expects it: own colours, visible cursor, on a fresh last line.
void render_hand_back(ConsoleTerm& term);
