#include "nodes/log_text.h"

#include <cstdio>
#include <cstring>

namespace {

bool c1_in_utf8(const unsigned char* at) { return at[0] == 0xC2 && at[1] >= 0x80 && at[1] <= 0x9F; }

// The visible form of the character at `at`; how many bytes of the text it stands for.
size_t visible_form(const unsigned char* at, char* form) {
  unsigned char c = at[0];
  if (c1_in_utf8(at)) {
    std::snprintf(form, 9, "<U+%04X>", at[1]);
    return 2;
  }
  if (c < 0x20 || c == 0x7F) {
    form[0] = '^';
    form[1] = c == 0x7F ? '?' : static_cast<char>(c + 0x40);
    form[2] = '\0';
  } else if (c >= 0x80 && c <= 0x9F) {
    std::snprintf(form, 9, "M-^%c", c - 0x80 + 0x40);
  } else {
    form[0] = static_cast<char>(c);
    form[1] = '\0';
  }
  return 1;
}

}  // namespace

size_t append_visible(char* out, size_t used, size_t size, const char* text) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  while (*at != '\0') {
    char form[9];
    size_t taken = visible_form(at, form);
    size_t length = std::strlen(form);
    if (used + length >= size) break;
    std::memcpy(out + used, form, length);
    used += length;
    at += taken;
  }
  if (used < size) out[used] = '\0';
  return used;
}
