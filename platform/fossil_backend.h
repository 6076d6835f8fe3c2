#pragma once
// Platform-internal: what the FOSSIL driver shares with its backends and with the relay of an
// external program's streams.
#include <poll.h>

#include <cstddef>
#include <cstdint>

// How a descriptor is moved without waiting: sockets by flag, descriptors of our own opening
// by O_NONBLOCK, inherited ones (whose flags the BBS shares with us) by a poll first.
enum class WireIo : uint8_t { Socket, NonBlocking, Polled };

struct WireEnd {
  int fd = -1;
  WireIo io = WireIo::Polled;
};

// Never waits: the count moved, 0 when nothing can be moved now, -1 when the line is gone
// (end of file, reset, hang-up, broken pipe, a bad descriptor).
long wire_read(const WireEnd& end, uint8_t* buffer, size_t size);
long wire_write(const WireEnd& end, const uint8_t* bytes, size_t size);
WireEnd wire_end_for(int fd);

// stdio, fd:N and telnet: descriptors 0 and 1, or fd both ways.
bool stream_open(int fd, WireEnd& in, WireEnd& out);
// serial: raw, hardware flow control, CLOCAL, no hang-up on close; false with a reason.
bool serial_open(const char* path, WireEnd& end, char* reason, size_t reason_size);
// DCD of the line; a device that cannot report it counts as up.
bool serial_carrier_up(int fd);
// Around an external program, which expects an ordinary blocking descriptor.
void serial_set_blocking(int fd, bool blocking);

// The driver, seen from the waits and the relay.
bool fossil_in_use();  // a remote call has opened the link
bool fossil_carrier_lost();
void fossil_lose_carrier();
bool fossil_is_telnet();
WireEnd fossil_in_end();
WireEnd fossil_out_end();
// Queues bytes for the wire (already encoded), pushing some out when the buffer is full.
void wire_queue(const uint8_t* bytes, size_t size);
size_t wire_queue_room();
// Writes what the wire takes now; false when the line is gone.
bool wire_push();
bool wire_pending();
// For a blocking poll: up to two entries (input, and output when it differs), and afterwards
// what they reported.
int fossil_wait_fds(pollfd* fds, bool want_input);
void fossil_wait_result(const pollfd* fds, int count);
int fossil_wait_timeout_ms();  // -1: no limit
// Rate-limited DCD look for serial links; force looks now.
void fossil_watch_carrier(bool force);
