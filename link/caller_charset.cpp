#include "link/caller_charset.h"

#include "platform/cp437.h"
#include "platform/settings.h"

namespace {

// The PC code of a character typed as more than one byte: only the upper half of the set. The
// glyphs of the control codes and of DEL are left out: typed, they would be Enter, Backspace or
// Esc rather than the character shown.
int pc_code(uint32_t code) {
  for (int b = 0x80; b < 0x100; ++b)
    if (cp437_codepoints[b] == code) return b;
  return -1;
}

}  // namespace

bool caller_charset_utf8() {
  switch (settings.caller_charset) {
    case CallerCharset::Utf8:
      return true;
    case CallerCharset::Cp437:
      return false;
    case CallerCharset::Default:
      break;
  }
  return settings.caller_terminal == CallerTerminal::Vt;
}

int utf8_key(Utf8Keys& keys, uint8_t b) {
  if (keys.left > 0) {
    if (b >= keys.low && b <= keys.high) {
      keys.code = keys.code << 6 | (b & 0x3Fu);
      keys.low = 0x80;
      keys.high = 0xBF;
      if (--keys.left > 0) return -1;
      return pc_code(keys.code);
    }
    keys.left = 0;
  }
  if (b < 0x80) return b;
  // The lead byte gives the length and, for the second byte, the range that rules out overlong
  // forms, the UTF-16 surrogates and code points past U+10FFFF (RFC 3629).
  keys.low = 0x80;
  keys.high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    keys.code = b & 0x1Fu;
    keys.left = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    keys.code = b & 0x0Fu;
    keys.left = 2;
    if (b == 0xE0) keys.low = 0xA0;
    if (b == 0xED) keys.high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    keys.code = b & 0x07u;
    keys.left = 3;
    if (b == 0xF0) keys.low = 0x90;
    if (b == 0xF4) keys.high = 0x8F;
  }
  return -1;
}
