#include "platform/posix/telnet_codec.h"
#include "platform/posix/telnet_probe.h"

#include <libtelnet.h>

#include <cstring>

namespace {

const telnet_telopt_t supported_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr uint8_t iac = 255;
constexpr uint8_t cr_nul[] = {'\r', 0};
// Without inflation the codec gives back at most the bytes it was handed, so this queue only
// takes what a short room leaves over.
constexpr size_t held_size = 4096;

// The one telnet session of the call: the codec and what it has agreed and holds back.
struct TelnetSession {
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
};

TelnetSession session;

void put_data(uint8_t b) {
  if (session.decode_count < session.decode_room)
    session.decode_out[session.decode_count++] = b;
  else if (session.held_end < held_size)
    session.held[session.held_end++] = b;
}

void take_data(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    bool raw = session.decode_raw && session.peer_binary;
    if (session.after_cr && !raw) {
      session.after_cr = false;
      if (b == '\n' || b == 0) continue;
    }
    session.after_cr = b == '\r';
    put_data(b);
  }
}

void on_event(telnet_t*, telnet_event_t* event, void*) {
  switch (event->type) {
    case TELNET_EV_DATA:
      take_data(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (session.sink != nullptr) session.sink(reinterpret_cast<const uint8_t*>(event->data.buffer), event->data.size);
      break;
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) session.peer_binary = true;
      break;
    case TELNET_EV_WONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) session.peer_binary = false;
      break;
    case TELNET_EV_DO:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) session.binary_out = true;
      break;
    case TELNET_EV_DONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) session.binary_out = false;
      break;
    case TELNET_EV_COMPRESS:
      if (event->compress.state != 0) session.inflating = true;
      break;
    default:
      break;
  }
}

telnet_t* new_codec() { return telnet_init(supported_options, on_event, 0, nullptr); }

void drain_held() {
  while (session.held_begin < session.held_end && session.decode_count < session.decode_room)
    session.decode_out[session.decode_count++] = session.held[session.held_begin++];
  if (session.held_begin == session.held_end) session.held_begin = session.held_end = 0;
}

// libtelnet can turn on inflation only at a byte right after an IAC (the end of a
// subnegotiation), and it inflates whatever is left of the same call. Every byte that follows a
// 255 therefore ends a call, so that a codec that has turned inflation on is replaced before any
// further byte reaches it; the new one takes the rest as plain telnet. Which options were agreed
// is kept on our side, so nothing is negotiated again.
size_t chunk_length(const uint8_t* raw, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    bool ends = session.after_iac;
    session.after_iac = raw[i] == iac;
    if (ends) return i + 1;
  }
  return size;
}

// Bytes that need no escaping go straight to the peer, as libtelnet's own output does.
void send_raw(const uint8_t* bytes, size_t size) {
  if (session.sink != nullptr && size > 0) session.sink(bytes, size);
}

// Data for the peer with every IAC doubled. We never begin compression on output, so all that
// libtelnet's send of data would do is this doubling, cutting the data at every IAC and handing
// each piece on by itself: 10 MB of 0xFF bytes would be ten million pieces. Here data without an
// IAC goes on whole, and from the first IAC on it is copied doubled a buffer at a time. The
// negotiation and its replies still come from libtelnet, which keeps the state of every option.
void send_escaped(const uint8_t* bytes, size_t size) {
  const void* found = std::memchr(bytes, iac, size);
  if (found == nullptr) {
    send_raw(bytes, size);
    return;
  }
  size_t plain = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes);
  send_raw(bytes, plain);
  constexpr size_t gather_size = 16384;
  uint8_t gathered[gather_size];
  size_t used = 0;
  for (size_t i = plain; i < size; ++i) {
    if (used > gather_size - 2) {
      send_raw(gathered, used);
      used = 0;
    }
    gathered[used++] = bytes[i];
    if (bytes[i] == iac) gathered[used++] = iac;
  }
  send_raw(gathered, used);
}

}  // namespace

void telnet_start(TelnetSink to_peer) {
  telnet_stop();
  session.sink = to_peer;
  session.peer_binary = false;
  session.binary_out = false;
  session.cr_held = false;
  session.after_cr = false;
  session.after_iac = false;
  session.inflating = false;
  session.held_begin = session.held_end = 0;
  session.codec = new_codec();
  if (session.codec == nullptr) return;
  telnet_negotiate(session.codec, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(session.codec, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(session.codec, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(session.codec, TELNET_WILL, TELNET_TELOPT_BINARY);
}

void telnet_stop() {
  if (session.codec != nullptr) telnet_free(session.codec);
  session.codec = nullptr;
}

size_t telnet_decode(const uint8_t* raw, size_t size, uint8_t* out, size_t room, bool raw_when_binary) {
  session.decode_out = out;
  session.decode_count = 0;
  session.decode_room = room;
  session.decode_raw = raw_when_binary;
  drain_held();
  while (session.codec != nullptr && size > 0) {
    size_t length = chunk_length(raw, size);
    telnet_recv(session.codec, reinterpret_cast<const char*>(raw), length);
    raw += length;
    size -= length;
    if (session.inflating) {
      telnet_free(session.codec);
      session.codec = new_codec();
      session.inflating = false;
    }
  }
  session.decode_out = nullptr;
  return session.decode_count;
}

bool telnet_has_pending() { return session.held_begin < session.held_end; }

void telnet_encode(const uint8_t* bytes, size_t size) {
  if (session.codec == nullptr || size == 0) return;
  if (session.cr_held) {
    session.cr_held = false;
    send_raw(cr_nul, bytes[0] == '\n' ? 1 : 2);
  }
  if (session.binary_out) {
    send_escaped(bytes, size);
    return;
  }
  size_t start = 0;
  for (const void* found; (found = std::memchr(bytes + start, '\r', size - start)) != nullptr;) {
    size_t i = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes);
    send_escaped(bytes + start, i - start);
    start = i + 1;
    if (i + 1 == size)
      session.cr_held = true;
    else
      send_raw(cr_nul, bytes[i + 1] == '\n' ? 1 : 2);
  }
  send_escaped(bytes + start, size - start);
}

void telnet_finish_output() {
  if (!session.cr_held || session.codec == nullptr) return;
  session.cr_held = false;
  send_raw(cr_nul, 2);
}

bool telnet_peer_binary() { return session.peer_binary; }
