#pragma once
// The serial link: a modem on a serial line that we open ourselves, raw with hardware flow
// control; the call ends when DCD drops.
#include "platform/posix/fossil_link.h"

extern const LinkBackend serial_link;
