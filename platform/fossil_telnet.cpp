/*
 * Stands between the wire and the link's data. libtelnet calls on_event while telnet_decode or
 * telnet_encode is still running: received data lands in the caller's buffer through the decode
 * variables, while replies and encoded output go to the sink. Until telnet_start has made a codec,
 * decoding gives 0 and encoding drops its bytes.
 */
#include "platform/fossil_telnet.h"

#include <libtelnet.h>

namespace {

// Each row gives what we agree to do, then what we ask of the peer: we echo, the peer must not.
// The -1 row ends the table.
const telnet_telopt_t supported_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

telnet_t* codec = nullptr;
TelnetSink sink = nullptr;
bool peer_binary = false;
// A CR was the last data byte: an LF or NUL right after it is the rest of the same end of line.
bool after_cr = false;
// Where telnet_decode is putting data while libtelnet reports it.
uint8_t* decode_out = nullptr;
size_t decode_count = 0;
bool decode_raw = false;

void take_data(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    // Worked out for each byte, since a change of binary mode inside one buffer must govern the
    // data after it.
    bool raw = decode_raw && peer_binary;
    if (after_cr && !raw) {
      after_cr = false;
      // CR LF A comes out as CR A, while CR A keeps both bytes.
      if (b == '\n' || b == 0) continue;
    }
    after_cr = b == '\r';
    decode_out[decode_count++] = b;
  }
}

void on_event(telnet_t*, telnet_event_t* event, void*) {
  switch (event->type) {
    case TELNET_EV_DATA:
      take_data(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (sink != nullptr) sink(reinterpret_cast<const uint8_t*>(event->data.buffer), event->data.size);
      break;
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) peer_binary = true;
      break;
    case TELNET_EV_WONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) peer_binary = false;
      break;
    default:
      break;
  }
}

}  // namespace

void telnet_start(TelnetSink to_peer) {
  telnet_stop();
  // Set before the negotiation below, whose bytes reach the sink before this function returns.
  sink = to_peer;
  peer_binary = false;
  after_cr = false;
  codec = telnet_init(supported_options, on_event, 0, nullptr);
  if (codec == nullptr) return;
  telnet_negotiate(codec, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(codec, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(codec, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(codec, TELNET_WILL, TELNET_TELOPT_BINARY);
}

void telnet_stop() {
  if (codec != nullptr) telnet_free(codec);
  codec = nullptr;
}

size_t telnet_decode(const uint8_t* raw, size_t size, uint8_t* out, bool raw_when_binary) {
  if (codec == nullptr) return 0;
  decode_out = out;
  decode_count = 0;
  decode_raw = raw_when_binary;
  telnet_recv(codec, reinterpret_cast<const char*>(raw), size);
  decode_out = nullptr;
  return decode_count;
}

void telnet_encode(const uint8_t* bytes, size_t size) {
  if (codec != nullptr) telnet_send(codec, reinterpret_cast<const char*>(bytes), size);
}

bool telnet_peer_binary() { return peer_binary; }
