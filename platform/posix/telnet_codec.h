#pragma once
// The telnet layer of a telnet link, on libtelnet. One codec for the one link.
#include <cstddef>
#include <cstdint>

using TelnetSink = void (*)(const uint8_t* bytes, size_t size);

// A fresh codec whose protocol bytes (escaped output, negotiation, replies) go to to_peer; the
// opening negotiation (WILL ECHO, WILL SGA, DO BINARY, WILL BINARY) is sent at once.
void telnet_start(TelnetSink to_peer);
void telnet_stop();

// Decodes size bytes from the peer into out and gives the count of data bytes, never more than
// room. Data beyond room waits in a small queue of the codec for the next call (a call with no
// raw bytes collects it). The NVT end of line (CR LF, CR NUL) becomes one CR, even when split
// across calls; raw_when_binary keeps every byte while the peer sends in binary mode (a relay to
// an external program, where a transfer protocol must see the bytes as sent).
// Compression is never started on input: we never offer it, so a COMPRESS2 subnegotiation from
// the peer is dropped and what follows it is plain data. Subnegotiations are held in libtelnet's
// own bounded buffer (16 KiB), whatever the peer sends.
size_t telnet_decode(const uint8_t* raw, size_t size, uint8_t* out, size_t room, bool raw_when_binary);
// Data is waiting in the codec's queue.
bool telnet_has_pending();

// Asks the peer for its terminal type and window size (DO TERMINAL-TYPE, DO NAWS), and for the
// type's name once it agrees. The window size, then and whenever the peer tells it again, goes
// to caller_window.h. Without this the peer is never asked, and offers of either are refused.
void telnet_ask_terminal();
// Whether every answer is in, as of the bytes decoded so far: the name came (or the peer refused
// TERMINAL-TYPE), and a NAWS agreed to has told its size. name: the terminal's name as the peer
// gave it, "" for none or for one that is no terminal name (a control byte, a blank, more than
// 40 characters).
bool telnet_terminal_answer(const char*& name);

// Data for the peer, IAC doubled. Until the peer lets us send in binary mode, a CR not followed
// by LF goes out as CR NUL, as the NVT requires; a CR that ends the bytes is held for the next one.
void telnet_encode(const uint8_t* bytes, size_t size);
// Sends a held CR (as CR NUL): before every wait, so that nothing the caller should see is kept back.
void telnet_finish_output();
