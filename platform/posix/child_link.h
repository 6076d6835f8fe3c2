#pragma once
// How an external program's standard streams are wired to the call.

struct ChildStreams {
  int in, out, err;
};

// Before the program starts: the descriptors that become its standard streams.
ChildStreams child_streams_begin();
// Waits until the program's process group leader pid has ended, relaying the link where the
// backend needs it. Carrier loss meanwhile: SIGHUP, then SIGTERM and SIGKILL at five-second
// steps to the group, until none of it is left.
void child_wait(int pid);
// After the program: the link and the console taken back. A line that has gone, meanwhile or
// by now, ends the call here.
void child_streams_end();
