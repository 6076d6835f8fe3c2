#pragma once
// What the FOSSIL driver offers the rest of the platform: its backends, the waits, the external
// program's streams and the exit.
#include <poll.h>

#include <cstddef>
#include <cstdint>

#include "platform/posix/fossil_link.h"

// The backend of the opened link; nullptr until a remote call has opened it.
const LinkBackend* fossil_link();
const LinkEnds& fossil_ends();
bool fossil_carrier_lost();
void fossil_lose_carrier();
// The link could not be opened: the call never had a line.
bool fossil_link_refused();
// Queues bytes for the line (already encoded), pushing some out when the buffer is full.
void fossil_queue(const uint8_t* bytes, size_t size);
size_t fossil_queue_room();
// Writes what the line takes now; false when the line is gone.
bool fossil_push();
bool fossil_pending();
// What the caller typed for an external program that it never read: queued behind the input
// still unread, as far as the input buffer holds it, for the program's own keys to read next.
void fossil_take_back(const uint8_t* bytes, size_t size);
// The caller's bytes arrive where the program waits for them: a wait on the link reads what it
// saw come (the link's source in the wait module), and so does every release of the time slice
// that does not block, as a FOSSIL driver's receive interrupt would have taken them meanwhile,
// at most every few milliseconds unless the line has shown more. A status request only reports.
void fossil_take_input();
// For a poll that moves the link's bytes itself (a program's relay): up to two entries (input,
// and output when it differs), and afterwards what they reported; the input is left unread.
int fossil_wait_fds(pollfd* fds, bool want_input);
void fossil_wait_result(const pollfd* fds, int count);
int fossil_wait_timeout_ms();  // -1: no limit
// A look at the carrier, at most every so often unless forced; nothing for a link whose
// hang-up shows on its descriptors.
void fossil_watch_carrier(bool force);
