#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/keyboard_decode.h"
#include "platform/posix/sysop_notice.h"
#include "platform/posix/terminal.h"
#include "platform/posix/wait.h"

namespace {

// How long the rest of an escape sequence may take to arrive before a lone ESC counts as the key.
constexpr int sequence_wait_ms = 40;

uint8_t raw[64];
size_t raw_count = 0;
uint8_t codes[64];
size_t codes_begin = 0, codes_end = 0;
bool keyboard_gone = false;

bool have_terminal() { return !keyboard_gone && terminal_is_open() && terminal_fd() >= 0; }

// Reads what the terminal has now; waits up to wait_ms for it when asked.
bool read_terminal(int wait_ms) {
  if (wait_for(WaitAsk{.sources = wait_on(wait_keyboard), .limit_ms = wait_ms, .own_results = true}) <= 0) return false;
  if (wait_seen(wait_keyboard) & POLLNVAL) {
    keyboard_gone = true;
    return false;
  }
  ssize_t got = read(terminal_fd(), raw + raw_count, sizeof raw - raw_count);
  if (got > 0) {
    raw_count += static_cast<size_t>(got);
    return true;
  }
  if (got == 0 || (errno != EAGAIN && errno != EINTR)) keyboard_gone = true;
  return false;
}

void decode_pending(bool more_may_follow) {
  size_t used_total = 0;
  while (used_total < raw_count && codes_end < sizeof codes) {
    uint8_t code;
    size_t used = decode_key(raw + used_total, raw_count - used_total, more_may_follow, &code);
    if (used == 0) break;
    codes[codes_end++] = code;
    used_total += used;
  }
  std::memmove(raw, raw + used_total, raw_count - used_total);
  raw_count -= used_total;
}

void take_keys() {
  if (codes_begin == codes_end) codes_begin = codes_end = 0;
  if (have_terminal() && raw_count < sizeof raw) read_terminal(0);
  if (raw_count == 0) return;
  decode_pending(true);
  // The start of a sequence alone: give the rest a moment, then take what is there as it is.
  while (raw_count > 0 && codes_begin == codes_end && have_terminal() && raw_count < sizeof raw &&
         read_terminal(sequence_wait_ms))
    decode_pending(true);
  if (codes_begin == codes_end) decode_pending(false);
}

}  // namespace

bool bios_key_waiting() {
  if (codes_begin == codes_end) take_keys();
  return codes_begin != codes_end;
}

uint8_t bios_read_key() {
  if (!bios_key_waiting()) return 0;
  sysop_notice_seen();
  return codes[codes_begin++];
}

int keyboard_wait_fd() { return have_terminal() ? terminal_fd() : -1; }

void keyboard_wait_result(short revents) {
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    // A terminal that has hung up polls ready forever; what it still holds is read first.
    if (!(revents & POLLIN) || !read_terminal(0)) keyboard_gone = true;
  }
}

namespace {

int keyboard_entries(pollfd* fds, const WaitAsk&) {
  int fd = keyboard_wait_fd();
  if (fd < 0) return 0;
  fds[0] = {fd, POLLIN, 0};
  return 1;
}

void keyboard_result(const pollfd* fds, int count, const WaitAsk&) {
  if (count > 0) keyboard_wait_result(fds[0].revents);
}

}  // namespace

void keyboard_start() { wait_register(wait_keyboard, {keyboard_entries, keyboard_result, nullptr}); }

size_t keyboard_room() { return sizeof codes - (codes_end - codes_begin); }

void keyboard_push(const uint8_t* keys, size_t count) {
  if (count > keyboard_room()) count = keyboard_room();
  // The codes still waiting move to the front only when the new ones would not fit behind them.
  if (codes_end + count > sizeof codes) {
    std::memmove(codes, codes + codes_begin, codes_end - codes_begin);
    codes_end -= codes_begin;
    codes_begin = 0;
  }
  std::memcpy(codes + codes_end, keys, count);
  codes_end += count;
}
