#pragma once
// What the FOSSIL driver shares with its backends, the waits and the relay of an external
// program's streams.
#include <poll.h>

#include <cstddef>
#include <cstdint>

#include "platform/posix/wire.h"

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
