// The line editor in a remote call over a socket pair, with the prompt drawn before each line
// and the %-codes of each line expanded as a batch entry's command would be.
//
// Input (FuzzedDataProvider): the caller terminal, the call's names, directories and prompt
// template, then the keys the caller types. The keys end with a CR, so every line the editor
// starts it also finishes and it never waits: each CR or LF ends one line, and there are
// exactly that many lines to read.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "call/call_state.h"
#include "call/time_slice.h"
#include "link/line_editor.h"
#include "link/text_output.h"
#include "nodes/activity_log.h"
#include "nodes/node_messages.h"
#include "platform/settings.h"
#include "screen/ansi_probe.h"
#include "screen/ansi_state.h"
#include "screen/screen_state.h"
#include "shell/batch_menu.h"
#include "shell/prompt.h"

namespace {

// Within what the socket holds at once and what the link reads in one go.
constexpr size_t max_keys = 2048;
// A prompt can send a few kilobytes; a handful per input covers it.
constexpr int max_prompts = 8;

int peer = -1;

void set_up_once() {
  if (peer >= 0) return;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) abort();
  int size = 1 << 20;
  for (int fd : pair) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  peer = pair[1];
  fcntl(peer, F_SETFL, O_NONBLOCK);
  settings.link = LinkKind::Fd;
  settings.link_fd = pair[0];
  settings.video_mode = 3;
  call.baud = 2400;
  call.com_index = 0;
  // The caller's bytes come in at the releases of the time slice, as in the program.
  detect_multitasker();
}

// Takes everything the program has sent, so that its output never fills the socket.
void drain() {
  char sink[65536];
  while (read(peer, sink, sizeof sink) > 0) {
  }
}

void set_field(char* field, size_t size, const std::string& text) {
  size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

void check_line() {
  size_t length = std::strlen(LineBuffer);
  if (length > 126) abort();
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = static_cast<uint8_t>(LineBuffer[i]);
    if (b == 8 || b == 10 || b == 13 || b == 27) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  FuzzedDataProvider in(data, size);
  call.sysop_mode = in.ConsumeBool();
  // Either caller terminal: the vt one decodes the caller's escape sequences on the way in.
  settings.caller_terminal = in.ConsumeBool() ? CallerTerminal::Vt : CallerTerminal::AnsiBbs;
  // Either character set: in UTF-8 the caller's multi-byte keys become single PC codes.
  settings.caller_charset = in.ConsumeBool() ? CallerCharset::Utf8 : CallerCharset::Cp437;
  bool inside_start = in.ConsumeBool();
  call.node_number = in.ConsumeIntegral<uint8_t>();
  call.security_level = in.ConsumeIntegral<uint16_t>();
  set_field(call.prompt_template, sizeof call.prompt_template, in.ConsumeRandomLengthString(127));
  set_field(call.sysop_name, sizeof call.sysop_name, in.ConsumeRandomLengthString(39));
  set_field(call.user_name, sizeof call.user_name, in.ConsumeRandomLengthString(39));
  std::string start = in.ConsumeRandomLengthString(127);
  std::string current = in.ConsumeRandomLengthString(127);
  if (inside_start) current = start + current;
  set_field(call.start_dir, sizeof call.start_dir, start);
  set_field(call.current_dir, sizeof call.current_dir, current);
  std::vector<uint8_t> keys = in.ConsumeBytes<uint8_t>(max_keys);
  keys.push_back('\r');

  screen = ScreenState{};
  ansi_reset();
  init_screen_state(show_more_prompt);
  init_line_editor({poll_node_messages, node_messages_look_ms, log_event, [] { return false; }, [] { return -1; }});
  if (write(peer, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) abort();

  size_t lines = 0;
  for (uint8_t b : keys) lines += b == '\r' || b == '\n';
  for (size_t line = 0; line < lines; ++line) {
    if (line < max_prompts) expand_prompt();
    read_command_line();
    check_line();
    // %E would run the line built so far through $COMSPEC; a fork per input is far too slow.
    for (char* p = LineBuffer; *p != '\0'; ++p)
      if (*p == 'E' || *p == 'e') *p = 'F';
    expand_macros(LineBuffer, ProgramStreams::Line);
    if (std::strlen(LineBuffer) > 127) abort();
    drain();
  }
  return 0;
}
