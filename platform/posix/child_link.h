#pragma once
// How an external program's standard streams are wired to the call.
#include <cstddef>

// The output a program leaves behind at its end is taken up to this much: a process it left
// running that writes on and on must not hold the call.
constexpr size_t child_leftover_limit = 256 * 1024;

struct ChildStreams {
  int in, out, err;
  // A pseudo-terminal that becomes the controlling terminal of a session of the program's own;
  // -1: none, and the program runs in a process group of its own.
  int terminal = -1;
  // Without a terminal: a session of the program's own all the same (a remote call's program on
  // the link itself), so that everything it starts, a helper in a process group of its own
  // included, is ended with it; false: a process group of its own in our session.
  bool own_session = false;
};

// Before the program starts: the descriptors that become its standard streams. on_terminal: in
// a remote call the program gets a pseudo-terminal relayed to the link (pty_relay.h) rather
// than the link's own bytes.
ChildStreams child_streams_begin(bool on_terminal);
// Waits until the program's process group leader pid has ended, relaying the link where the
// backend needs it, and gives its wait status. Carrier loss meanwhile: SIGHUP, then SIGTERM and
// SIGKILL at five-second steps to the group (to the whole session, for a program of a session
// of its own), until none of it is left, and -1. A program of a session of its own that ends
// leaves nothing running behind either. Meanwhile the spies are served, and the sysop's keys
// (the console's in a remote call, and the spies') go to a program on a pseudo-terminal, which
// the console and the spies show as it draws; a transfer's stream, or a local call's program on
// the console's own terminal, has no place for them, and they are dropped.
int child_wait(int pid);
// After the program: the link and the console taken back. A line that has gone, meanwhile or
// by now, ends the call here.
void child_streams_end();
