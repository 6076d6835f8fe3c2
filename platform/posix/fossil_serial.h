#pragma once
// The serial link: a modem on a serial line that we open ourselves.
#include <cstddef>

#include "platform/posix/wire.h"

// Raw, hardware flow control, CLOCAL, no hang-up on close; false with a reason.
bool serial_open(const char* path, WireEnd& end, char* reason, size_t reason_size);
// DCD of the line; a device that cannot report it counts as up.
bool serial_carrier_up(int fd);
// Around an external program, which expects an ordinary blocking descriptor.
void serial_set_blocking(int fd, bool blocking);
