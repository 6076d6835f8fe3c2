#include "link/line_editor.h"

#include <cstdint>

#include "call/call_state.h"
#include "call/time_slice.h"
#include "link/caller_link.h"
#include "link/text_output.h"
#include "platform/clock.h"
#include "platform/control_codes.h"
#include "platform/process.h"

namespace {

constexpr int64_t inactivity_limit = 900;
// The typed bytes, the ending CR or LF and the NUL after it fill the 128-byte LineBuffer.
constexpr uint8_t line_capacity = 126;

LineEditorCalls above;

}  // namespace

void init_line_editor(const LineEditorCalls& given) { above = given; }

void read_command_line() {
  int32_t last_key_time = clock_seconds();
  uint8_t line_index = 0;
  for (;;) {
    if (!key_ready()) {
      // Looked for before the wait too, so that messages already waiting when the prompt comes
      // up are shown without waiting for something else to arrive.
      if (above.poll_messages() || above.time_limit_check()) {
        LineBuffer[0] = '\0';
        return;
      }
      int64_t idle_before = static_cast<int64_t>(clock_seconds()) - last_key_time;
      // Woken when the limit falls due, not to look at the clock: an idle prompt costs nothing.
      int64_t seconds_left = idle_before < 0 ? inactivity_limit + 1 : inactivity_limit + 1 - idle_before;
      int limit_ms = static_cast<int>(seconds_left < 1 ? 1000 : seconds_left * 1000);
      int time_ms = above.time_limit_wait_ms();
      if (time_ms >= 0 && time_ms < limit_ms) limit_ms = time_ms;
      int look_ms = above.messages_look_ms();
      give_idle_time_slice(look_ms >= 0 && look_ms < limit_ms ? look_ms : limit_ms);
      int32_t now = clock_seconds();
      int64_t idle = static_cast<int64_t>(now) - last_key_time;
      // A clock set back never counts, and counting starts again from the new time, so the
      // caller is not given the whole step back as extra idle time.
      if (idle < 0) last_key_time = now;
      if (idle > inactivity_limit) {
        above.log_event("User Inactivity");
        dos_exit(200);
      }
      continue;
    }
    uint8_t b = read_key();
    bool editing = b == esc || b == backspace || b == carriage_return || b == line_feed;
    if (line_index >= line_capacity && !editing) {
      // A full line takes no more bytes: dropped without echo, so the screen shows the line as held.
      last_key_time = clock_seconds();
      continue;
    }
    LineBuffer[line_index++] = static_cast<char>(b);
    switch (b) {
      case esc:
        for (unsigned i = 1; i < line_index; ++i) send_formatted("\b \b");
        line_index = 0;
        break;
      case backspace:
        if (line_index == 1) {
          line_index = 0;
        } else {
          send_formatted("\b \b");
          line_index -= 2;
        }
        break;
      case carriage_return:
      case line_feed:
        break;
      default:
        send_formatted("%c", b);
        break;
    }
    LineBuffer[line_index] = '\0';
    last_key_time = clock_seconds();
    if (line_index != 0) {
      uint8_t last = static_cast<uint8_t>(LineBuffer[line_index - 1]);
      if (last == carriage_return || last == line_feed) {
        LineBuffer[line_index - 1] = '\0';
        return;
      }
    }
  }
}
