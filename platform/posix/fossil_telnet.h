#pragma once
// The telnet link: a stream link through the telnet codec, which negotiates with the caller's
// client and escapes both ways. An external program's streams are a socket pair relayed
// through the codec, so that the caller's IAC bytes never reach the program and its 0xFF bytes
// reach the caller doubled.
#include "platform/posix/fossil_link.h"

extern const LinkBackend telnet_link;
