#pragma once
// The relay between the caller's link and an external program's own descriptor (a socket pair
// on a telnet link, a pseudo-terminal for a door): what the caller types waits, bounded, until
// the program reads it, and what the program writes goes to the caller as the line has room.
// One program runs at a time, so there is one relay.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/posix/fossil_link.h"
#include "platform/posix/wire.h"

// What differs between the kinds of program end.
struct RelaySides {
  // Never waits: appends what the caller typed for the program, decoded as this end wants it;
  // -1 when the line is gone.
  long (*from_link)(const LinkEnds& ends, std::string& to_program);
  // The program's bytes into the driver's output queue, in the form the line wants them.
  void (*to_link)(const uint8_t* bytes, size_t size);
  // Readies the program's end for reading back what the program never read; false when that
  // can't be had. nullptr: the end reads back as it is.
  bool (*ready_take_back)(int program_fd);
};

// ours: the relay's end; program_end: the program's, held open for as long as the relay is, so
// that what the caller typed and the program never read waits in its queue for the shell.
void relay_begin(WireEnd ours, WireEnd program_end, const RelaySides& sides);
bool relay_on();
// The program's end of the relay; -1 when none is on.
int relay_program_fd();
// For each wait while the program runs: the descriptors to watch (at most three) and then what
// they reported.
int relay_wait_fds(const LinkEnds& ends, pollfd* fds);
void relay_wait_result(const LinkEnds& ends, const pollfd* fds, int count);
// The sysop's keys for the program (the console's or a spy's) join what the caller typed, in the
// order they came; how many fit now.
size_t relay_key_room();
void relay_add_key(uint8_t key);
// Once the program has ended: what it wrote is taken to the caller.
void relay_finish();
// Once nothing of the program runs any more: what the caller typed that it never read goes back
// to the link's input, in the order typed.
void relay_give_back_input();
// Both ends closed, whatever became of the program; nothing when no relay is on.
void relay_close();
