#include "files/text_display.h"

#include <algorithm>
#include <cstring>

#include "call/call_state.h"
#include "link/caller_link.h"
#include "platform/control_codes.h"
#include "platform/dos.h"
#include "screen/screen_state.h"

namespace {

// False when the caller asked to stop.
bool poll_keys() {
  if (!key_ready()) return true;
  uint8_t key = read_key();
  if (key == ctrl_c) return false;
  if (key == ctrl_s) wait_for_key();
  return true;
}

// Appends the text of [from, to) with its CRs dropped.
size_t copy_without_cr(const uint8_t* from, const uint8_t* to, uint8_t* out) {
  size_t size = 0;
  while (from < to) {
    const void* cr = std::memchr(from, '\r', static_cast<size_t>(to - from));
    const uint8_t* stop = cr != nullptr ? static_cast<const uint8_t*>(cr) : to;
    std::memcpy(out + size, from, static_cast<size_t>(stop - from));
    size += static_cast<size_t>(stop - from);
    from = cr != nullptr ? stop + 1 : to;
  }
  return size;
}

// The file is read a block at a time and sent in runs of whole lines, each LF as CR LF and the
// CRs dropped, with the keys polled before every run: Ctrl-C and Ctrl-S act within a run, a few
// lines of output, while a line and the screen take each run in one go. Paged text is the
// exception (below).
constexpr size_t block_size = 16384;
constexpr size_t run_size = 1024;

}  // namespace

void show_text_file() {
  count_lines_from_cursor();
  uint8_t block[block_size];
  uint8_t run[2 * run_size + 2];
  size_t begin = 0, end = 0;
  for (;;) {
    if (!poll_keys()) {
      count_lines_from_cursor();
      return;
    }
    size_t size = 0;
    while (size < run_size) {
      if (begin == end) {
        begin = 0;
        end = dos_read(input_stream, block, sizeof block);
        if (end == 0) break;
      }
      // A line longer than a run is cut into runs of its own.
      size_t limit = std::min(end - begin, run_size);
      const void* lf = std::memchr(block + begin, '\n', limit);
      size_t stop = lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - block) : begin + limit;
      size += copy_without_cr(block + begin, block + stop, run + size);
      begin = stop;
      if (lf != nullptr) {
        run[size++] = '\r';
        run[size++] = '\n';
        ++begin;
      }
    }
    if (size == 0) return;
    if (screen.paging != 1) {
      send_run(run, size);
      continue;
    }
    // A run spans pauses when its lines are short, and the keys the caller sent behind the one
    // that ended a pause are theirs to stop or hold the text, not the next pause's: paged text
    // goes a byte at a time anyway, so the keys are heard before every byte.
    for (size_t i = 0; i < size; ++i) {
      if (i > 0 && !poll_keys()) {
        count_lines_from_cursor();
        return;
      }
      send_char(run[i]);
    }
  }
}
