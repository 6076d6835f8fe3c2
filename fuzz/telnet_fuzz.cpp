// The telnet codec on libtelnet: the peer's bytes cut into decode calls at points the fuzzer
// picks, each with its own room (an output buffer of exactly that size, so a write past it is
// caught) and its own raw_when_binary; encode calls in between.
//
// Checked: no call gives more than its room; the data never outgrows the bytes that came in (no
// inflation, whatever COMPRESS2 the peer sends); after a last collecting call nothing is left
// queued; a stream without IAC comes out as sent, ends of line folded, whenever the queue never
// had to hold more than it can; encoded data reads back as given.
//
// Input (FuzzedDataProvider): the peer's bytes from the front, the cuts, rooms and flags from the
// back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/posix/telnet_codec.h"

namespace {

constexpr size_t queue_size = 4096;  // what the codec promises to hold beyond a short room
constexpr uint8_t iac = 255;

std::vector<uint8_t> sent;

void to_peer(const uint8_t* bytes, size_t size) { sent.insert(sent.end(), bytes, bytes + size); }

// The NVT end of line as the decoder folds it, carried across calls as the codec carries it.
struct EndOfLine {
  bool after_cr = false;
  void fold(const uint8_t* bytes, size_t size, std::vector<uint8_t>& into) {
    for (size_t i = 0; i < size; ++i) {
      uint8_t b = bytes[i];
      if (after_cr) {
        after_cr = false;
        if (b == '\n' || b == 0) continue;
      }
      after_cr = b == '\r';
      into.push_back(b);
    }
  }
};

// Data as it reads on the other side when every CR NUL counts as CR (binary mode sends either as
// given, the NVT turns a lone CR into CR NUL): a doubled IAC is one byte, the NULs after a CR go.
// False when an IAC stands alone, which encoding data must never produce.
bool as_read(const std::vector<uint8_t>& bytes, bool escaped, std::vector<uint8_t>& out) {
  bool after_cr = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = bytes[i];
    if (escaped && b == iac) {
      if (i + 1 == bytes.size() || bytes[i + 1] != iac) return false;
      ++i;
    }
    if (after_cr && b == 0) continue;
    after_cr = b == '\r';
    out.push_back(b);
  }
  return true;
}

size_t decode(const uint8_t* raw, size_t size, size_t room, bool raw_when_binary, std::vector<uint8_t>& out) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[room]);
  size_t count = telnet_decode(raw, size, buffer.get(), room, raw_when_binary);
  if (count > room) abort();
  out.insert(out.end(), buffer.get(), buffer.get() + count);
  return count;
}

void check_encode(FuzzedDataProvider& in) {
  std::vector<uint8_t> data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
  size_t cut = in.ConsumeIntegralInRange<size_t>(0, data.size());
  sent.clear();
  telnet_encode(data.data(), cut);
  telnet_encode(data.data() + cut, data.size() - cut);
  telnet_finish_output();
  std::vector<uint8_t> given, read;
  as_read(data, false, given);
  if (!as_read(sent, true, read) || read != given) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  sent.clear();
  telnet_start(to_peer);
  size_t taken = 0, given = 0, most_queued = 0;
  bool any_iac = false;
  std::vector<uint8_t> out, folded;
  EndOfLine model;
  while (in.remaining_bytes() > 0) {
    if (in.ConsumeIntegralInRange<uint8_t>(0, 15) == 0) {
      check_encode(in);
      continue;
    }
    size_t length = in.ConsumeIntegralInRange<size_t>(0, 512);
    size_t room = in.ConsumeIntegralInRange<size_t>(0, 1024);
    bool raw_when_binary = in.ConsumeBool();
    std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(length);
    for (uint8_t b : raw) any_iac |= b == iac;
    model.fold(raw.data(), raw.size(), folded);
    given += raw.size();
    taken += decode(raw.data(), raw.size(), room, raw_when_binary, out);
    if (taken > given) abort();
    if (!any_iac && folded.size() - out.size() > most_queued) most_queued = folded.size() - out.size();
  }
  // A call with no bytes collects what the queue holds; it never holds more than one call takes.
  taken += decode(nullptr, 0, queue_size, false, out);
  if (taken > given || telnet_has_pending()) abort();
  if (!any_iac && most_queued <= queue_size && out != folded) abort();
  telnet_stop();
  return 0;
}
