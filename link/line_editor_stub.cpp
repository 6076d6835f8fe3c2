#include "link/line_editor.h"

#include "link/caller_link.h"
#include "link/time_slice.h"
#include "shell/call_state.h"

void read_command_line() {
  unsigned index = 0;
  for (;;) {
    while (!key_ready()) give_time_slice();
    uint8_t b = read_key();
    if (b == '\r' || b == '\n') break;
    if (index < 126) LineBuffer[index++] = static_cast<char>(b);
  }
  LineBuffer[index] = '\0';
}
