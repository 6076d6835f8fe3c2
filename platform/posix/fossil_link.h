#pragma once
// The one interface of the caller's link backends (fossil_stream.cpp, fossil_serial.cpp,
// fossil_telnet.cpp), and the choice among them. The driver and the external program's streams
// ask the backend for all that differs between link kinds, and nothing else looks at the kind.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/posix/child_link.h"
#include "platform/posix/wire.h"

// The link's descriptors: one both ways, or one for each way.
struct LinkEnds {
  WireEnd in, out;
};

struct LinkBackend {
  // The descriptors the link takes over from the BBS, at most two; none for a line that the
  // backend opens by path. Known before the link is opened.
  int (*inherited_fds)(int fds[2]);
  // The device path of a line that the backend opens by path, for the call on COM port `port`;
  // false for a line taken over by descriptor.
  bool (*line_path)(uint8_t port, std::string& path);
  // Opens the link for the call on COM port `port` (COM1 is 0); false with a one-line reason.
  bool (*open)(uint8_t port, LinkEnds& ends, char* reason, size_t reason_size);
  // Never waits: data bytes for the program, 0 when none are there now, -1 when the line is
  // gone. more: bytes came from the line, so more may be right behind them.
  long (*read)(const LinkEnds& ends, uint8_t* data, size_t room, bool& more);
  // The program's bytes into the driver's output queue, in the form the line wants them.
  void (*write)(const uint8_t* bytes, size_t size);
  // Queues what write held back for the bytes after it; before every wait and every flush, so
  // that nothing the caller should see is kept back.
  void (*finish_output)();
  // The carrier as the line's modem status tells it; a line without one is always up here and
  // reports its hang-up through its descriptors instead.
  bool (*carrier_up)(const LinkEnds& ends);
  // How long a blocked wait may last before the carrier must be looked at; -1 when a hang-up
  // wakes the wait by itself and the carrier is never looked at.
  int carrier_wait_ms;
  // An external program's standard streams: set up before it starts; for each wait while it
  // runs, the descriptors to watch and then what they reported; taken back after it ended.
  ChildStreams (*child_begin)(const LinkEnds& ends);
  int (*child_wait_fds)(const LinkEnds& ends, pollfd* fds);  // at most three
  void (*child_wait_result)(const LinkEnds& ends, const pollfd* fds, int count);
  void (*child_end)(const LinkEnds& ends);
  // A link that can ask the caller's client what its terminal is (telnet) asks it; nullptr for
  // the others. Then, after each read: whether every answer is in, and the name told so far.
  void (*ask_terminal)();
  bool (*terminal_answer)(const char*& name);
};

// The backend of the link that ZOLT_LINK names.
const LinkBackend& link_backend();
