#include "link/text_output.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "call/call_state.h"
#include "link/caller_link.h"

void send_text(const char* text) {
  send_run(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void send_formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // vsnprintf cuts at the buffer's end and always terminates, so an over-long message loses its
  // tail instead of overrunning the shared scratch.
  std::vsnprintf(FormatScratch, sizeof FormatScratch, format, args);
  va_end(args);
  send_text(FormatScratch);
}

void show_more_prompt() {
  send_text("-- More --");
  wait_for_key();
  for (int i = 0; i < 10; ++i) send_char('\b');
  for (int i = 0; i < 10; ++i) send_char(' ');
  for (int i = 0; i < 10; ++i) send_char('\b');
}
