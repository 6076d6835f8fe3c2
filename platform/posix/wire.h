#pragma once
// The caller's line as descriptors, moved without waiting.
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
