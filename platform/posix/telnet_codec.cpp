#include "platform/posix/telnet_codec.h"
#include "platform/posix/telnet_probe.h"

#include <libtelnet.h>

namespace {

const telnet_telopt_t supported_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr uint8_t iac = 255;
constexpr char cr_nul[] = {'\r', '\0'};
// Without inflation the codec gives back at most the bytes it was handed, so this queue only
// takes what a short room leaves over.
constexpr size_t held_size = 4096;

telnet_t* codec = nullptr;
TelnetSink sink = nullptr;
bool peer_binary = false;
// We send in binary mode (the peer agreed to our WILL BINARY). Until then a CR that is not the
// start of CR LF goes out as CR NUL; a CR at the end of what was encoded waits for the next byte.
bool binary_out = false;
bool cr_held = false;
// A CR was the last data byte: an LF or NUL right after it is the rest of the same end of line.
bool after_cr = false;
// The last raw byte handed to the codec was 255 (an IAC, or the second of a doubled one).
bool after_iac = false;
// libtelnet turned inflation on for what follows; the codec must be replaced before it sees it.
bool inflating = false;
// Where telnet_decode is putting data while libtelnet reports it.
uint8_t* decode_out = nullptr;
size_t decode_count = 0;
size_t decode_room = 0;
bool decode_raw = false;
uint8_t held[held_size];
size_t held_begin = 0, held_end = 0;

void put_data(uint8_t b) {
  if (decode_count < decode_room)
    decode_out[decode_count++] = b;
  else if (held_end < held_size)
    held[held_end++] = b;
}

void take_data(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    bool raw = decode_raw && peer_binary;
    if (after_cr && !raw) {
      after_cr = false;
      if (b == '\n' || b == 0) continue;
    }
    after_cr = b == '\r';
    put_data(b);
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
    case TELNET_EV_DO:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) binary_out = true;
      break;
    case TELNET_EV_DONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) binary_out = false;
      break;
    case TELNET_EV_COMPRESS:
      if (event->compress.state != 0) inflating = true;
      break;
    default:
      break;
  }
}

telnet_t* new_codec() { return telnet_init(supported_options, on_event, 0, nullptr); }

void drain_held() {
  while (held_begin < held_end && decode_count < decode_room) decode_out[decode_count++] = held[held_begin++];
  if (held_begin == held_end) held_begin = held_end = 0;
}

// libtelnet can turn on inflation only at a byte right after an IAC (the end of a
// subnegotiation), and it inflates whatever is left of the same call. Every byte that follows a
// 255 therefore ends a call, so that a codec that has turned inflation on is replaced before any
// further byte reaches it; the new one takes the rest as plain telnet. Which options were agreed
// is kept on our side, so nothing is negotiated again.
size_t chunk_length(const uint8_t* raw, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    bool ends = after_iac;
    after_iac = raw[i] == iac;
    if (ends) return i + 1;
  }
  return size;
}

}  // namespace

void telnet_start(TelnetSink to_peer) {
  telnet_stop();
  sink = to_peer;
  peer_binary = false;
  binary_out = false;
  cr_held = false;
  after_cr = false;
  after_iac = false;
  inflating = false;
  held_begin = held_end = 0;
  codec = new_codec();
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

size_t telnet_decode(const uint8_t* raw, size_t size, uint8_t* out, size_t room, bool raw_when_binary) {
  decode_out = out;
  decode_count = 0;
  decode_room = room;
  decode_raw = raw_when_binary;
  drain_held();
  while (codec != nullptr && size > 0) {
    size_t length = chunk_length(raw, size);
    telnet_recv(codec, reinterpret_cast<const char*>(raw), length);
    raw += length;
    size -= length;
    if (inflating) {
      telnet_free(codec);
      codec = new_codec();
      inflating = false;
    }
  }
  decode_out = nullptr;
  return decode_count;
}

bool telnet_has_pending() { return held_begin < held_end; }

void telnet_encode(const uint8_t* bytes, size_t size) {
  if (codec == nullptr || size == 0) return;
  const char* data = reinterpret_cast<const char*>(bytes);
  if (cr_held) {
    cr_held = false;
    telnet_send(codec, cr_nul, bytes[0] == '\n' ? 1 : 2);
  }
  if (binary_out) {
    telnet_send(codec, data, size);
    return;
  }
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != '\r') continue;
    telnet_send(codec, data + start, i - start);
    start = i + 1;
    if (i + 1 == size)
      cr_held = true;
    else
      telnet_send(codec, cr_nul, bytes[i + 1] == '\n' ? 1 : 2);
  }
  telnet_send(codec, data + start, size - start);
}

void telnet_finish_output() {
  if (!cr_held || codec == nullptr) return;
  cr_held = false;
  telnet_send(codec, cr_nul, 2);
}

bool telnet_peer_binary() { return peer_binary; }
