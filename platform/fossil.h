#pragma once
// The FOSSIL driver: the caller's link. One backend per link kind, chosen by ZOLT_LINK.
#include <cstddef>
#include <cstdint>

// Status bits of function 03h (AH in the high byte, AL in the low byte).
enum : uint16_t {
  fossil_rda = 0x0100,   // input data available
  fossil_ovrn = 0x0200,  // input buffer overrun
  fossil_ah_bit2 = 0x0400,  // left undefined by the standard
  fossil_thre = 0x2000,  // room in the output buffer
  fossil_tsre = 0x4000,  // output buffer empty
  fossil_ah_bit7 = 0x8000,  // left undefined by the standard
  fossil_al_always = 0x0008,
  fossil_dcd = 0x0080,   // carrier detect
};

// Input waiting and room to send are each tested with a mask that takes in the undefined bit
// beside the named ones: any bit of the group set counts.
constexpr uint16_t fossil_input_waiting = fossil_rda | fossil_ovrn | fossil_ah_bit2;
constexpr uint16_t fossil_output_room = fossil_thre | fossil_tsre | fossil_ah_bit7;

uint16_t fossil_status(uint8_t port);          // function 03h
// Function 01h (transmit with wait) for a run of bytes at once, which waits for room as one byte
// after another would; it may be buffered.
void fossil_transmit_run(uint8_t port, const uint8_t* bytes, size_t size);
// Function 02h: waits for a byte. On a line that is gone it returns 0 at once, and the status
// shows the carrier lost; the caller ends the call (dos_exit_carrier_lost).
uint8_t fossil_receive(uint8_t port);

// Before anything else is sent: asks the caller's client what its terminal is called, waiting at
// most limit_ms, less once it has answered or refused; a window size that it tells is kept for
// external programs. What the caller types meanwhile stays queued. False when the link can't be
// asked (only telnet can) or the client named no terminal; the name, cut to name_size, otherwise.
bool fossil_ask_terminal(uint8_t port, int limit_ms, char* name, size_t name_size);

// Pushes buffered output out; called before every wait for input, before external programs
// run and at exit. best_effort: never blocks for long (the immediate exit of carrier loss).
void fossil_flush(bool best_effort);
// Hands queued output to the line as far as it takes it at once, without waiting.
void fossil_send_queued();
