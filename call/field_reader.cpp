#include "call/field_reader.h"

#include "call/call_state.h"
#include "platform/dos.h"

namespace {

int next_byte() { return input_stream == nullptr ? -1 : dos_getc(input_stream); }

}  // namespace

void read_field(char stop) {
  int c;
  do c = next_byte();
  while (c == ' ');
  unsigned stored = 0;
  for (;;) {
    if (c < 0) break;  // the failed read at the end of the file leaves its terminator
    LineBuffer[stored++] = static_cast<char>(c);
    if (static_cast<char>(c) == stop) {
      --stored;
      break;
    }
    if (stored == 127) break;  // the rest of the line stays for the next call
    c = next_byte();
  }
  LineBuffer[stored] = '\0';
}

bool match_keyword(const char* keyword, const char* line) {
  for (; *keyword != '\0'; ++keyword, ++line)
    if (upper_char(*keyword) != upper_char(*line)) return false;
  return true;
}
