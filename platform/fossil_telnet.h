#pragma once
// Platform-internal: the telnet layer of a telnet link, on libtelnet. One codec for the one link.
#include <cstddef>
#include <cstdint>

using TelnetSink = void (*)(const uint8_t* bytes, size_t size);

// A fresh codec whose protocol bytes (escaped output, negotiation, replies) go to to_peer; the
// opening negotiation (WILL ECHO, WILL SGA, DO BINARY, WILL BINARY) is sent at once.
void telnet_start(TelnetSink to_peer);
void telnet_stop();

// Decodes size bytes from the peer into out (room for size bytes is enough) and gives the count
// of data bytes. The NVT end of line (CR LF, CR NUL) becomes one CR, even when split across
// calls; raw_when_binary keeps every byte while the peer sends in binary mode (a relay to an
// external program, where a transfer protocol must see the bytes as sent).
size_t telnet_decode(const uint8_t* raw, size_t size, uint8_t* out, bool raw_when_binary);

// Data for the peer, IAC doubled.
void telnet_encode(const uint8_t* bytes, size_t size);

// The peer has agreed to send in binary mode.
bool telnet_peer_binary();
