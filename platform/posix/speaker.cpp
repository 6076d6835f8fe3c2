#include "platform/speaker.h"
#include "platform/posix/speaker_probe.h"

#include "platform/console.h"
#include "platform/posix/spy_server.h"

namespace {

constexpr uint8_t speaker_bits = 0x03;
constexpr int divisor_log_size = 16;

// The speaker's port and channel 2 as the program has set them, with what the probes count.
struct SpeakerModel {
  // Bits 4 and 5 read back set as on an AT (refresh toggle, timer 2 output); bits 0-1 start off.
  uint8_t port_61 = 0x30;
  bool high_byte_next = false;
  uint8_t divisor_low = 0;
  uint16_t divisors[divisor_log_size] = {};
  int divisor_count = 0;
  bool next_divisor_starts_log = true;
  unsigned writes_42 = 0, writes_43 = 0, writes_61 = 0;
  unsigned tones = 0;
};

SpeakerModel speaker;

// A tone is counted, and heard, when the speaker is switched off after sounding: that is once
// per tone even when the speaker was already on as the tone began.
void write_speaker_control(uint8_t value) {
  bool was_on = (speaker.port_61 & speaker_bits) == speaker_bits;
  speaker.port_61 = value;
  if (!was_on || (value & speaker_bits) == speaker_bits) return;
  ++speaker.tones;
  speaker.next_divisor_starts_log = true;
  // There is no speaker: the sysop hears each tone as one ring of the console's bell.
  console_bell();
  spy_ring();
}

void write_divisor(uint8_t value) {
  if (!speaker.high_byte_next) {
    speaker.divisor_low = value;
    speaker.high_byte_next = true;
    return;
  }
  speaker.high_byte_next = false;
  if (speaker.next_divisor_starts_log) {
    speaker.divisor_count = 0;
    speaker.next_divisor_starts_log = false;
  }
  if (speaker.divisor_count < divisor_log_size)
    speaker.divisors[speaker.divisor_count++] = static_cast<uint16_t>(value << 8 | speaker.divisor_low);
}

}  // namespace

uint8_t port_in(uint16_t port) { return port == 0x61 ? speaker.port_61 : 0xFF; }

void port_out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x42:
      ++speaker.writes_42;
      write_divisor(value);
      break;
    case 0x43:
      ++speaker.writes_43;
      // A mode byte for channel 2 starts its divisor again at the low byte.
      if ((value >> 6) == 2) speaker.high_byte_next = false;
      break;
    case 0x61:
      ++speaker.writes_61;
      write_speaker_control(value);
      break;
  }
}

unsigned speaker_port_writes(uint16_t port) {
  switch (port) {
    case 0x42:
      return speaker.writes_42;
    case 0x43:
      return speaker.writes_43;
    case 0x61:
      return speaker.writes_61;
  }
  return 0;
}

unsigned speaker_tones() { return speaker.tones; }

int speaker_tone_divisors(uint16_t* out, int max) {
  int count = speaker.divisor_count < max ? speaker.divisor_count : max;
  for (int i = 0; i < count; ++i) out[i] = speaker.divisors[i];
  return count;
}
