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
  // A Polled end's own non-blocking description of the same terminal or pipe, that writes go
  // through (wire_own_writes); -1: none, and writes wait for a poll first.
  int own_fd = -1;
};

// Never waits: the count moved, 0 when nothing can be moved now, -1 when the line is gone
// (end of file, reset, hang-up, broken pipe, a bad descriptor).
long wire_read(const WireEnd& end, uint8_t* buffer, size_t size);
long wire_write(const WireEnd& end, const uint8_t* bytes, size_t size);
WireEnd wire_end_for(int fd);
// A poll on a terminal or a pipe says only that some room is there, and a write of more than
// that blocks until the reader takes the rest, however long that is, past a hang-up or a
// terminate signal too. So a Polled end that is one gets a description of its own, opened anew
// on the same file and non-blocking, for its writes; the inherited one, whose flags the BBS
// shares, stays as it is for the external programs. Nothing changes where that can't be had.
void wire_own_writes(WireEnd& end);
