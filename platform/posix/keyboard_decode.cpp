#include "platform/posix/keyboard_decode.h"

#include "platform/control_codes.h"

namespace {

// A control sequence after ESC [: parameter and intermediate bytes, then one final byte.
// The Linux console's F1-F5 (ESC [ [ A .. E) carry one byte more.
size_t csi_length(const uint8_t* bytes, size_t size) {
  size_t i = 2;
  if (i < size && bytes[i] == '[') return i + 1 < size ? i + 2 : 0;
  for (; i < size; ++i) {
    uint8_t b = bytes[i];
    if (b >= 0x40 && b <= 0x7E) return i + 1;
    if (b < 0x20 || b > 0x3F) return i;  // not a sequence byte: the sequence ends before it
  }
  return 0;
}

}  // namespace

size_t decode_key(const uint8_t* bytes, size_t size, bool more_may_follow, uint8_t* code) {
  if (size == 0) return 0;
  if (bytes[0] != esc) {
    *code = bytes[0] == del ? backspace : bytes[0];
    return 1;
  }
  if (size == 1) {
    if (more_may_follow) return 0;
    *code = esc;
    return 1;
  }
  *code = 0;
  switch (bytes[1]) {
    case esc:
      *code = esc;
      return 1;
    case '[': {
      size_t length = csi_length(bytes, size);
      if (length != 0) return length;
      return more_may_follow ? 0 : size;
    }
    case 'O':
      if (size >= 3) return 3;
      return more_may_follow ? 0 : size;
    default:
      return 2;
  }
}
