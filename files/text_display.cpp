#include "files/text_display.h"

#include "link/caller_link.h"
#include "platform/dos.h"
#include "screen/screen_state.h"
#include "shell/call_state.h"

namespace {

// False when the caller asked to stop.
bool poll_keys() {
  if (!key_ready()) return true;
  uint8_t key = read_key();
  if (key == 3) return false;
  if (key == 19) wait_for_key();
  return true;
}

}  // namespace

void show_text_file() {
  count_lines_from_cursor();
  for (;;) {
    if (!poll_keys()) {
      count_lines_from_cursor();
      return;
    }
    int c = dos_getc(input_stream);
    if (c < 0) return;
    if (c == '\n') {
      send_char('\r');
      send_char('\n');
    } else if (c != '\r') {
      send_char(static_cast<uint8_t>(c));
    }
  }
}
