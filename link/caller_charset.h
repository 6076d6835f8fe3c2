#pragma once
// The caller's character set when it is UTF-8 (ZOLT_CALLER_CHARSET; the default on a vt
// terminal): the PC's characters go to the caller as their Unicode glyphs, and the caller's
// UTF-8 keys come in as the PC's codes.
#include <cstdint>

#include "platform/control_codes.h"

bool caller_charset_utf8();

// Whether b goes to a UTF-8 caller as its glyph: every byte but the controls that the screen
// acts on (BEL, BS, TAB, LF, FF, CR, ESC and the AVATAR codes Ctrl-V and Ctrl-Y), which stay
// controls, so that the caller's cursor moves as the sysop's does.
constexpr bool sent_as_glyph(uint8_t b) {
  switch (b) {
    case bell:
    case backspace:
    case tab:
    case line_feed:
    case form_feed:
    case carriage_return:
    case ctrl_v:
    case ctrl_y:
    case esc:
      return false;
    default:
      return b < 0x20 || b >= 0x7F;
  }
}

// The caller's UTF-8 keys, taken a byte at a time.
struct Utf8Keys {
  uint32_t code = 0;
  uint8_t left = 0;            // continuation bytes still to come
  uint8_t low = 0, high = 0;  // the range the next continuation byte must lie in
};
// The PC code of the key that b completes, or -1 when none: b begins or goes on with a
// sequence, or it ends one that is invalid or whose character the PC's set lacks, which is
// dropped whole. A byte that breaks a sequence off drops the sequence and is taken afresh, so the
// key after a broken one is never lost.
int utf8_key(Utf8Keys& keys, uint8_t b);
