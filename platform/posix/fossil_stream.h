#pragma once
// The stdio, fd:N and telnet links: the descriptors the BBS hands us.
#include "platform/posix/wire.h"

// Descriptors 0 and 1, or fd both ways.
bool stream_open(int fd, WireEnd& in, WireEnd& out);
