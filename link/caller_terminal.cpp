#include "link/caller_terminal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "call/call_state.h"
#include "call/time_slice.h"
#include "link/caller_charset.h"
#include "link/caller_link.h"
#include "platform/control_codes.h"
#include "platform/cp437.h"
#include "platform/fossil.h"
#include "platform/multitasker.h"
#include "platform/settings.h"

namespace {

// A terminal sends a key's sequence in one write; the rest of one that was split on the way
// is this close behind. A lone ESC waits this long before it clears the line.
constexpr int sequence_gap_ms = 300;
// A sequence that runs on longer than any key's is cut off, so typing can never vanish into one.
constexpr uint8_t longest_sequence = 32;

enum class VtState : uint8_t { Ground, Escape, Csi, LastByte };

struct VtInput {
  VtState state = VtState::Ground;
  uint8_t length = 0;  // parameter and intermediate bytes of the sequence so far
  uint8_t ready[2] = {};
  uint8_t ready_begin = 0, ready_end = 0;
  Utf8Keys utf8;
};

VtInput input;
uint8_t clear_matched = 0;  // bytes of "\x1b[2J" sent in a row

void deliver(uint8_t b) { input.ready[input.ready_end++] = b; }

// One key byte on a vt; at most two bytes become ready (a lone ESC and the byte after it).
void take_vt(uint8_t b) {
  switch (input.state) {
    case VtState::Escape:
      if (b == '[') {
        input.state = VtState::Csi;
        input.length = 0;
        return;
      }
      if (b == 'O') {
        input.state = VtState::LastByte;
        return;
      }
      input.state = VtState::Ground;
      deliver(esc);
      break;
    case VtState::Csi:
      // The Linux console's F1 to F5 are ESC "[" "[" and one letter.
      if (input.length == 0 && b == '[') {
        input.state = VtState::LastByte;
        return;
      }
      if (b >= 0x20 && b <= 0x3f) {
        if (++input.length >= longest_sequence) input.state = VtState::Ground;
        return;
      }
      input.state = VtState::Ground;
      if (b >= 0x40 && b <= 0x7e) return;
      break;  // no sequence byte: the sequence ends and the byte counts as typed
    case VtState::LastByte:
      input.state = VtState::Ground;
      if (b >= 0x20 && b <= 0x7e) return;
      break;
    case VtState::Ground:
      break;
  }
  if (b == esc)
    input.state = VtState::Escape;
  else
    deliver(b == del ? backspace : b);
}

// One byte from the caller. Escape sequences are ASCII, so the UTF-8 comes off first.
void take(uint8_t b) {
  if (caller_charset_utf8()) {
    int code = utf8_key(input.utf8, b);
    if (code < 0) return;
    b = static_cast<uint8_t>(code);
  }
  if (caller_terminal_is_vt())
    take_vt(b);
  else
    deliver(b);
}

// Nothing came within the gap: an ESC was a key of its own; a sequence cut short is dropped.
void lapse() {
  if (input.state == VtState::Escape) deliver(esc);
  input.state = VtState::Ground;
}

bool byte_waiting() {
  give_time_slice();
  return (fossil_status(call.com_index) & fossil_input_waiting) != 0;
}

uint8_t receive_byte() {
  give_time_slice();
  return fossil_receive(call.com_index);
}

// Blocks for up to the gap, waking as soon as a byte arrives; the carrier is watched meanwhile.
bool byte_within_gap() {
  for (int left = sequence_gap_ms; left > 0;) {
    left = mt_pause(left, true);
    check_carrier();
    if (byte_waiting()) return true;
  }
  return false;
}

// What the caller is sent for one byte: the byte itself or its glyph, padded to four bytes so
// that each goes out in one store, and whether a clear may end at it (a vt's ESC and FF).
struct SentByte {
  uint8_t bytes[4];
  uint8_t length;
  bool clear_part;
};

// What each byte is sent as, and, kept apart for the scan that reads nothing else, which bytes
// go as they are.
struct SentBytes {
  std::array<SentByte, 256> as;
  std::array<bool, 256> plain;
};

// One table for each way of changing the output: UTF-8 (bit 0), vt (bit 1).
const SentBytes& sent_bytes(bool utf8, bool vt) {
  static const std::array<SentBytes, 4> tables = [] {
    std::array<SentBytes, 4> all{};
    for (size_t kind = 0; kind < all.size(); ++kind)
      for (size_t i = 0; i < 256; ++i) {
        auto b = static_cast<uint8_t>(i);
        SentByte& sent = all[kind].as[i];
        if ((kind & 1) != 0 && sent_as_glyph(b)) {
          const Cp437Glyph& glyph = cp437_glyphs[b];
          std::memcpy(sent.bytes, glyph.bytes, sizeof glyph.bytes);
          sent.length = glyph.length;
        } else {
          sent.bytes[0] = b;
          sent.length = 1;
        }
        sent.clear_part = (kind & 2) != 0 && (b == esc || b == form_feed);
        all[kind].plain[i] = sent.length == 1 && sent.bytes[0] == b && !sent.clear_part;
      }
    return all;
  }();
  return tables[(utf8 ? 1u : 0u) | (vt ? 2u : 0u)];
}

// How many bytes from the start are printable ASCII (20h to 7Eh), which every table sends as they
// are, eight at a time: most text is nothing else.
size_t count_printable(const uint8_t* bytes, size_t size) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  size_t n = 0;
  for (; n + 8 <= size; n += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + n, 8);
    // Nonzero exactly when some byte is below 20h, or at 7Fh or above.
    if ((((word - 0x20 * ones) & ~word) | (word + ones) | word) & 0x80 * ones) break;
  }
  while (n < size && bytes[n] >= 0x20 && bytes[n] < 0x7F) ++n;
  return n;
}

// Whether a screen clear ends at the byte b on a vt, whose clear leaves the cursor where it was:
// every clear is followed by a cursor home.
bool clear_ends(uint8_t b) {
  static const char clear[] = "\x1b[2J";
  if (b == static_cast<uint8_t>(clear[clear_matched])) {
    if (++clear_matched < sizeof clear - 1) return false;
    clear_matched = 0;
    return true;
  }
  clear_matched = b == esc ? 1 : 0;
  return b == form_feed;
}

}  // namespace

bool caller_terminal_is_vt() { return settings.caller_terminal == CallerTerminal::Vt; }

bool caller_keys_decoded() { return caller_terminal_is_vt() || caller_charset_utf8(); }

bool terminal_key_ready() {
  while (input.ready_begin == input.ready_end) {
    input.ready_begin = input.ready_end = 0;
    if (!byte_waiting()) {
      if (input.state == VtState::Ground) return false;
      if (!byte_within_gap()) {
        lapse();
        continue;
      }
    }
    take(receive_byte());
  }
  return true;
}

uint8_t terminal_read_key() {
  if (input.ready_begin == input.ready_end) return 0;
  return input.ready[input.ready_begin++];
}

bool caller_output_changed() { return caller_terminal_is_vt() || caller_charset_utf8(); }

size_t terminal_output(const uint8_t* bytes, size_t size, size_t& used, uint8_t* out, size_t room) {
  static const char home[] = "\x1b[H";
  // A short stretch of plain bytes is copied as this many, in one store.
  constexpr size_t stretch_copy = 16;
  // What one changed byte may write: its four and a cursor home.
  constexpr size_t changed_room = sizeof(SentByte::bytes) + sizeof home - 1;
  // What one step may write: a stretch's copy, then a changed byte.
  constexpr size_t reserve = stretch_copy + changed_room;
  const SentBytes& sent = sent_bytes(caller_charset_utf8(), caller_terminal_is_vt());
  size_t length = 0, i = 0;
  while (i < size && room - length >= reserve) {
    // The plain bytes up to the next one to change, copied whole; a clear being matched goes a
    // byte at a time, the bytes after its ESC being plain ones.
    if (clear_matched == 0) {
      size_t end = i + std::min(size - i, room - length - reserve);
      size_t plain = i;
      for (;;) {
        plain += count_printable(bytes + plain, end - plain);
        if (plain == end || !sent.plain[bytes[plain]]) break;
        ++plain;
      }
      // Box drawing and accented text change a byte every few, so short stretches are common.
      std::memcpy(out + length, bytes + i, plain - i <= stretch_copy && size - i >= stretch_copy ? stretch_copy : plain - i);
      length += plain - i;
      i = plain;
      // Done, or out is full of plain bytes.
      if (i == size || sent.plain[bytes[i]]) break;
    }
    // The changed bytes that follow one another (a line of box drawing), each as the table has it.
    do {
      uint8_t b = bytes[i++];
      const SentByte& as = sent.as[b];
      std::memcpy(out + length, as.bytes, sizeof as.bytes);
      length += as.length;
      if ((as.clear_part || clear_matched != 0) && clear_ends(b)) {
        std::memcpy(out + length, home, sizeof home - 1);
        length += sizeof home - 1;
      }
    } while (i < size && room - length >= changed_room && (clear_matched != 0 || !sent.plain[bytes[i]]));
  }
  used = i;
  return length;
}
