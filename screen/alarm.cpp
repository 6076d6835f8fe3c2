#include "screen/alarm.h"

#include "call/time_slice.h"
#include "platform/speaker.h"

namespace {

constexpr uint16_t timer_divisor_port = 0x42;
constexpr uint16_t timer_mode_port = 0x43;
constexpr uint16_t speaker_port = 0x61;
constexpr uint8_t speaker_bits = 0x03;  // timer 2 gate and speaker data
constexpr uint8_t square_wave_channel_2 = 0xB6;

}  // namespace

void sound_alarm() {
  port_out(speaker_port, port_in(speaker_port) | speaker_bits);
  for (int step = 1; step <= 9; ++step) {
    uint16_t divisor = static_cast<uint16_t>(400 + 2 * step);
    port_out(timer_mode_port, square_wave_channel_2);
    port_out(timer_divisor_port, static_cast<uint8_t>(divisor & 0xFF));
    port_out(timer_divisor_port, static_cast<uint8_t>(divisor >> 8));
    // A step lasts a number of releases, not a time: short alone, longer under a multitasker.
    for (int i = 0; i < 3000; ++i) give_time_slice();
  }
  port_out(speaker_port, static_cast<uint8_t>(port_in(speaker_port) & ~speaker_bits));
}
