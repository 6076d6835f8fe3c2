#include "platform/posix/telnet_codec.h"
#include "platform/posix/telnet_probe.h"

#include <libtelnet.h>

#include <cstring>

#include "platform/posix/caller_window.h"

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

// How far an option that we asked the peer for has come (TERMINAL-TYPE, NAWS).
enum class Asking : uint8_t { No, Asked, Agreed, Answered };

// RFC 1091 names are at most 40 characters.
constexpr size_t terminal_name_size = 41;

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
  // The peer's terminal, once asked: its name ("" for none) and its window (caller_window.h).
  Asking ttype = Asking::No, naws = Asking::No;
  bool name_due = false;  // a TERMINAL-TYPE answer came; its name, if well formed, is next
  char terminal_name[terminal_name_size] = "";
  // What libtelnet sends is dropped while an option's state is looked at (peer_refused).
  bool dropping_sends = false, dropped = false;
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

// A name is kept only as a terminal type can be spelled: printable, without blanks, not too long;
// libtelnet hands over what the peer sent up to its first NUL, however long or strange.
void take_terminal_name(const char* name) {
  size_t length = std::strlen(name);
  if (length >= terminal_name_size) return;
  for (size_t i = 0; i < length; ++i)
    if (name[i] <= ' ' || name[i] >= 127) return;
  std::memcpy(session.terminal_name, name, length + 1);
}

// Every subnegotiation, as libtelnet has undone its IAC doubling, however it ended; the
// TERMINAL-TYPE name comes in an event of its own right after it.
void take_subnegotiation(const telnet_event_t& event) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(event.sub.buffer);
  if (event.sub.telopt == TELNET_TELOPT_TTYPE && session.ttype != Asking::No && session.ttype != Asking::Answered) {
    session.ttype = Asking::Answered;
    session.name_due = true;
  } else if (event.sub.telopt == TELNET_TELOPT_NAWS && session.naws != Asking::No) {
    // A window resized later in the call is told again; a malformed one only ends the wait.
    session.naws = Asking::Answered;
    if (event.sub.size == 4)
      caller_window_set(static_cast<unsigned>(bytes[0] << 8 | bytes[1]), static_cast<unsigned>(bytes[2] << 8 | bytes[3]));
  }
}

void on_event(telnet_t* codec, telnet_event_t* event, void*) {
  switch (event->type) {
    case TELNET_EV_DATA:
      take_data(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (session.dropping_sends)
        session.dropped = true;
      else if (session.sink != nullptr)
        session.sink(reinterpret_cast<const uint8_t*>(event->data.buffer), event->data.size);
      break;
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) session.peer_binary = true;
      if (event->neg.telopt == TELNET_TELOPT_TTYPE && session.ttype == Asking::Asked) {
        session.ttype = Asking::Agreed;
        telnet_ttype_send(codec);
      }
      if (event->neg.telopt == TELNET_TELOPT_NAWS && session.naws == Asking::Asked) session.naws = Asking::Agreed;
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
    case TELNET_EV_SUBNEGOTIATION:
      take_subnegotiation(*event);
      break;
    case TELNET_EV_TTYPE:
      if (session.name_due && event->ttype.cmd == TELNET_TTYPE_IS && event->ttype.name != nullptr)
        take_terminal_name(event->ttype.name);
      session.name_due = false;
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

// libtelnet reports no refusal of an option that we asked the peer for: its record of the option
// just goes back to "no" (RFC 1143). Asking again shows it, since only an option at "no" is asked
// for again; that request is dropped, as the peer has answered once.
bool peer_refused(unsigned char telopt) {
  session.dropping_sends = true;
  session.dropped = false;
  telnet_negotiate(session.codec, TELNET_DO, telopt);
  session.dropping_sends = false;
  return session.dropped;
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
  session.ttype = session.naws = Asking::No;
  session.name_due = false;
  session.terminal_name[0] = '\0';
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

void telnet_ask_terminal() {
  if (session.codec == nullptr) return;
  session.ttype = session.naws = Asking::Asked;
  telnet_negotiate(session.codec, TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet_negotiate(session.codec, TELNET_DO, TELNET_TELOPT_NAWS);
}

bool telnet_terminal_answer(const char*& name) {
  name = session.terminal_name;
  if (session.codec == nullptr) return true;
  if (session.ttype == Asking::Asked && peer_refused(TELNET_TELOPT_TTYPE)) session.ttype = Asking::Answered;
  if (session.naws == Asking::Asked && peer_refused(TELNET_TELOPT_NAWS)) session.naws = Asking::Answered;
  // A client that agrees to NAWS sends the size right behind its agreement, and both come
  // before the name, which takes one more round trip: one that has not answered NAWS by then
  // is not waited for.
  return session.ttype == Asking::Answered && session.naws != Asking::Agreed;
}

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
