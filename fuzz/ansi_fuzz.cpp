// The ANSI and AVATAR interpreter on the in-memory screen. The first byte picks the video mode
// and whether the status line is live; every other byte goes through ansi_put. After each byte
// the cursor must be on the screen, and the segment of the other mode must stay untouched. The
// same bytes are then drawn again in runs (of a length the first byte's high bits pick), which
// must leave both segments, the cursor and every state exactly as the bytes one at a time did.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "call/call_state.h"
#include "link/text_output.h"
#include "platform/settings.h"
#include "platform/video.h"
#include "screen/ansi.h"
#include "screen/ansi_probe.h"
#include "screen/ansi_state.h"
#include "screen/screen_state.h"

namespace {

// A BEL plays a tone of 27000 time-slice releases; a few per input cover it.
constexpr int bells_per_input = 0;

const uint16_t blank_segment[screen_columns * screen_rows] = {};

void check_cursor() {
  if (screen.cursor_col < 0 || screen.cursor_col > 79 || screen.cursor_row < 0 || screen.cursor_row > 24) abort();
  uint8_t row, col;
  bios_get_cursor(&row, &col);
  if (row > 24 || col > 79) abort();
  if (ansi.param_count > ansi_max_params) abort();
}

void start(uint8_t flags) {
  settings.video_mode = flags & 1 ? 7 : 3;
  call.baud = 0;
  std::memset(video_memory(mono_segment), 0, screen_columns * screen_rows * 2);
  std::memset(video_memory(colour_segment), 0, screen_columns * screen_rows * 2);
  std::memset(call.status_text, 0, sizeof call.status_text);
  std::memcpy(call.status_text, " ZOLT status", 12);
  screen = ScreenState{};
  // Paging stays off: its More pause waits for a key that never comes.
  screen.status_live = flags & 2 ? 1 : 0;
  ansi_reset();
  bios_set_cursor(0, 0);
  init_screen_state(show_more_prompt);
}

struct Snapshot {
  uint16_t mono[screen_columns * screen_rows], colour[screen_columns * screen_rows];
  ScreenState screen;
  AnsiState ansi;
  uint8_t row, col;
};

void take(Snapshot& s) {
  std::memcpy(s.mono, video_memory(mono_segment), sizeof s.mono);
  std::memcpy(s.colour, video_memory(colour_segment), sizeof s.colour);
  s.screen = screen;
  s.ansi = ansi;
  bios_get_cursor(&s.row, &s.col);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  start(flags);
  std::vector<uint8_t> fed;
  int bells = 0;
  for (size_t i = 1; i < size; ++i) {
    uint8_t b = data[i];
    if (b == 0x07 && ansi.state == Ground && ansi.last_byte != 0x1B && ++bells > bells_per_input) continue;
    fed.push_back(b);
    ansi_put(b);
    check_cursor();
  }
  const uint16_t* unused = video_memory(settings.video_mode == 7 ? colour_segment : mono_segment);
  if (std::memcmp(unused, blank_segment, sizeof blank_segment) != 0) abort();

  static Snapshot by_byte, by_run;
  take(by_byte);
  start(flags);
  static const size_t run_lengths[] = {0, 1, 3, 16, 64, 81, 200, 1000};
  size_t run = run_lengths[flags >> 5];
  if (run == 0) run = fed.size() + 1;
  for (size_t i = 0; i < fed.size(); i += run) ansi_put_run(fed.data() + i, std::min(run, fed.size() - i));
  take(by_run);
  if (std::memcmp(&by_byte, &by_run, sizeof by_byte) != 0) abort();
  return 0;
}
