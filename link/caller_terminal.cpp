#include "link/caller_terminal.h"

#include "call/call_state.h"
#include "call/time_slice.h"
#include "link/caller_link.h"
#include "platform/control_codes.h"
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
};

VtInput input;
uint8_t clear_matched = 0;  // bytes of "\x1b[2J" sent in a row

void deliver(uint8_t b) { input.ready[input.ready_end++] = b; }

// One byte from the caller; at most two bytes become ready (a lone ESC and the byte after it).
void take(uint8_t b) {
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

}  // namespace

bool caller_terminal_is_vt() { return settings.caller_terminal == CallerTerminal::Vt; }

bool vt_key_ready() {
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

uint8_t vt_read_key() {
  if (input.ready_begin == input.ready_end) return 0;
  return input.ready[input.ready_begin++];
}

const char* vt_after_sent(uint8_t b) {
  static const char clear[] = "\x1b[2J";
  static const char home[] = "\x1b[H";
  if (b == static_cast<uint8_t>(clear[clear_matched])) {
    if (++clear_matched < sizeof clear - 1) return nullptr;
    clear_matched = 0;
    return home;
  }
  clear_matched = b == esc ? 1 : 0;
  return b == form_feed ? home : nullptr;
}
