#include "nodes/sysop_failures.h"

#include <cstdio>

#include "call/call_state.h"
#include "call/home_path.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/shared_file.h"

namespace {

constexpr uint32_t most_counted = 64;  // far past the count that waits longest
constexpr int64_t halving_seconds = 600;
constexpr int64_t hour_seconds = 3600;
constexpr size_t longest_record = 96;

struct SysopFailures {
  uint32_t count = 0;
  int64_t last = 0;
  int64_t hour_start = 0;
  uint32_t hour_count = 0;
  uint32_t noticed = 0;
};

struct RecordPaths {
  char record[128], lock[128], written[128];
};

// Each node writes its new copy under a name of its own, although the lock makes them take turns:
// a copy that a node left behind when it was killed is then only ever emptied by that node.
bool make_paths(RecordPaths& paths) {
  return home_path(paths.record, sizeof paths.record, "ztsysop.dat") &&
         home_path(paths.lock, sizeof paths.lock, "ztsysop.lck") &&
         home_path(paths.written, sizeof paths.written, "ztsysop.%03u", call.node_number);
}

// A decimal number within [low, high] from text[at], followed by `end`; at moves past both.
bool take_number(const char* text, size_t length, size_t& at, char end, int64_t low, int64_t high, int64_t& value) {
  bool negative = at < length && text[at] == '-';
  if (negative) ++at;
  size_t first = at;
  value = 0;
  while (at < length && text[at] >= '0' && text[at] <= '9') {
    if (at - first >= 18) return false;
    value = value * 10 + (text[at++] - '0');
  }
  if (at == first || at >= length || text[at] != end) return false;
  ++at;
  if (negative) value = -value;
  return value >= low && value <= high;
}

bool parse_record(const char* text, size_t length, SysopFailures& out) {
  constexpr int64_t far = 1ll << 40;
  int64_t count, last, hour_start, hour_count, noticed;
  size_t at = 0;
  if (!take_number(text, length, at, ' ', 0, UINT32_MAX, count) ||
      !take_number(text, length, at, ' ', -far, far, last) ||
      !take_number(text, length, at, ' ', -far, far, hour_start) ||
      !take_number(text, length, at, ' ', 0, UINT32_MAX, hour_count) ||
      !take_number(text, length, at, '\n', 0, 1, noticed) || at != length)
    return false;
  // A larger count, written by hand, waits no longer than this one does.
  out.count = count > most_counted ? most_counted : static_cast<uint32_t>(count);
  out.last = last;
  out.hour_start = hour_start;
  out.hour_count = static_cast<uint32_t>(hour_count);
  out.noticed = static_cast<uint32_t>(noticed);
  return true;
}

// The halvings due by now are made, and the quiet time they used up is taken off; a clock set
// back makes none.
void decay(SysopFailures& record, int64_t now) {
  int64_t quiet = now - record.last;
  if (quiet < halving_seconds) return;
  int64_t halvings = quiet / halving_seconds;
  record.count = halvings >= 32 ? 0 : record.count >> halvings;
  record.last += halvings * halving_seconds;
}

struct HeldRecord {
  RecordPaths paths;
  SharedFileLock* lock = nullptr;
  SysopFailures record;
};

FailureRecord hold(HeldRecord& held) {
  if (!make_paths(held.paths)) return FailureRecord::Unreadable;
  held.lock = shared_file_lock(held.paths.lock);
  if (held.lock == nullptr) return FailureRecord::Unlockable;
  DosFile* file = dos_open(held.paths.record, DosOpen::ReadBinary, PathOrigin::Program);
  FailureRecord state = FailureRecord::Done;
  if (file == nullptr) {
    if (!shared_file_missing(held.paths.record)) state = FailureRecord::Unreadable;
  } else {
    char text[longest_record + 1];
    size_t length = dos_read(file, text, sizeof text);
    dos_close(file);
    if (!parse_record(text, length, held.record)) state = FailureRecord::Malformed;
  }
  if (state != FailureRecord::Done) shared_file_unlock(held.lock);
  return state;
}

FailureRecord store(HeldRecord& held) {
  char text[longest_record + 1];
  const SysopFailures& r = held.record;
  int length = std::snprintf(text, sizeof text, "%u %lld %lld %u %u\n", r.count, static_cast<long long>(r.last),
                             static_cast<long long>(r.hour_start), r.hour_count, r.noticed);
  output_stream = dos_open(held.paths.written, DosOpen::CreateBinary, PathOrigin::Program);
  bool written = output_stream != nullptr;
  if (written) {
    written = dos_write(output_stream, text, static_cast<size_t>(length));
    written = dos_close(output_stream) && written;
    output_stream = nullptr;
    // A copy that did not reach the disk whole must never take the record's place.
    if (written)
      written = shared_file_replace(held.paths.written, held.paths.record);
    else
      dos_delete_file(held.paths.written, PathOrigin::Program);
  }
  shared_file_unlock(held.lock);
  return written ? FailureRecord::Done : FailureRecord::Unwritable;
}

}  // namespace

FailureRecord sysop_attempt_begins(uint32_t* earlier) {
  HeldRecord held;
  FailureRecord state = hold(held);
  if (state != FailureRecord::Done) return state;
  int64_t now = clock_seconds();
  decay(held.record, now);
  *earlier = held.record.count;
  if (held.record.count < most_counted) ++held.record.count;
  held.record.last = now;
  return store(held);
}

FailureRecord sysop_attempt_granted() {
  HeldRecord held;
  FailureRecord state = hold(held);
  if (state != FailureRecord::Done) return state;
  decay(held.record, clock_seconds());
  if (held.record.count > 0) --held.record.count;
  return store(held);
}

FailureRecord sysop_attempt_refused(uint32_t threshold, uint32_t* reached) {
  *reached = 0;
  HeldRecord held;
  FailureRecord state = hold(held);
  if (state != FailureRecord::Done) return state;
  int64_t now = clock_seconds();
  SysopFailures& r = held.record;
  int64_t into_hour = now - r.hour_start;
  if (into_hour < 0 || into_hour >= hour_seconds) {
    r.hour_start = now;
    r.hour_count = 0;
    r.noticed = 0;
  }
  if (r.hour_count < UINT32_MAX) ++r.hour_count;
  bool due = threshold > 0 && r.hour_count >= threshold && r.noticed == 0;
  if (due) r.noticed = 1;
  state = store(held);
  if (due && state == FailureRecord::Done) *reached = r.hour_count;
  return state;
}
