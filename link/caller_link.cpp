#include "link/caller_link.h"

#include "call/call_state.h"
#include "call/time_slice.h"
#include "link/caller_terminal.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"
#include "platform/multitasker.h"
#include "platform/process.h"
#include "screen/ansi.h"
#include "screen/screen_state.h"

namespace {

// Every FOSSIL call is preceded by one release of the time slice.
void prepare_port() { give_time_slice(); }

bool remote_call() { return call.baud != 0; }

void transmit_run(const uint8_t* bytes, size_t size) {
  check_carrier();
  do {
    prepare_port();
  } while (!(fossil_status(call.com_index) & fossil_output_room));
  prepare_port();
  fossil_transmit_run(call.com_index, bytes, size);
}

// To the line as the caller's terminal wants the bytes: a run in, a run out, through a buffer.
void transmit_for_terminal(const uint8_t* bytes, size_t size) {
  if (!caller_output_changed()) {
    transmit_run(bytes, size);
    return;
  }
  uint8_t out[4096];
  while (size > 0) {
    size_t used = 0;
    size_t length = terminal_output(bytes, size, used, out, sizeof out);
    transmit_run(out, length);
    bytes += used;
    size -= used;
  }
}

}  // namespace

void send_queued_output() {
  if (remote_call()) fossil_send_queued();
}

void send_all_queued() {
  if (!remote_call()) return;
  for (;;) {
    check_carrier();
    prepare_port();
    fossil_flush(false);
    // A line lost on the way also shows its buffer empty: that is the exit, not the text sent.
    uint16_t status = fossil_status(call.com_index);
    if ((status & fossil_tsre) && (status & fossil_dcd)) return;
  }
}

void check_carrier() {
  prepare_port();
  if (fossil_status(call.com_index) & fossil_dcd) return;
  dos_exit_carrier_lost();
}

bool key_ready() {
  // Looking for input is not a wait yet; only finding none makes the next release one.
  mt_set_waiting(false);
  if (bios_key_waiting()) return true;
  if (!remote_call()) {
    mt_set_waiting(true);
    return false;
  }
  check_carrier();
  bool ready;
  if (caller_keys_decoded()) {
    ready = terminal_key_ready();
  } else {
    prepare_port();
    ready = (fossil_status(call.com_index) & fossil_input_waiting) != 0;
  }
  mt_set_waiting(!ready);
  return ready;
}

uint8_t read_key() {
  mt_set_waiting(false);
  if (bios_key_waiting()) return bios_read_key();
  if (!remote_call()) return 0;
  if (caller_keys_decoded()) return terminal_read_key();
  prepare_port();
  return fossil_receive(call.com_index);
}

uint8_t wait_for_key() {
  while (!key_ready()) give_time_slice();
  return read_key();
}

void send_char(uint8_t b) {
  mt_set_waiting(false);
  if (remote_call()) transmit_for_terminal(&b, 1);
  ansi_put(b);
}

void send_run(const uint8_t* bytes, size_t size) {
  // While paging, a scroll may stop for the More pause between any two bytes, and the caller must
  // not be sent what follows before the pause.
  if (screen.paging == 1) {
    for (size_t i = 0; i < size; ++i) send_char(bytes[i]);
    return;
  }
  if (size == 0) return;
  mt_set_waiting(false);
  if (remote_call()) transmit_for_terminal(bytes, size);
  ansi_put_run(bytes, size);
}

void pause_seconds(unsigned seconds) {
  int left = static_cast<int>(seconds * 1000);
  bool watch_input = remote_call();
  while ((left = mt_pause(left, watch_input)) > 0) {
    // A local call has no line: only a signal ends its pause early, and that ends the call.
    if (!remote_call()) return;
    check_carrier();
    // Once the caller's bytes are queued, only the line going is news until the time is up.
    prepare_port();
    watch_input = !(fossil_status(call.com_index) & fossil_rda);
  }
}
