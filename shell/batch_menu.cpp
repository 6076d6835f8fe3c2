#include "shell/batch_menu.h"

#include <cstdio>
#include <cstring>

#include "call/call_state.h"
#include "call/field_reader.h"
#include "link/text_output.h"
#include "nodes/activity_log.h"
#include "platform/dos.h"

namespace {

bool open_menu() {
  input_stream = dos_open(call.batch_menu_path, DosOpen::ReadText, PathOrigin::Program);
  return input_stream != nullptr;
}

void close_menu() {
  dos_close(input_stream);
  input_stream = nullptr;
}

// The expansion's output and whether it outgrew the 127 characters a command line holds.
struct Expansion {
  char* text;
  size_t length;
  bool too_long;
  ProgramStreams streams;
};

void append(Expansion& out, const char* text) {
  size_t add = std::strlen(text);
  if (out.length + add > 127) {
    out.too_long = true;
    return;
  }
  std::memcpy(out.text + out.length, text, add);
  out.length += add;
  out.text[out.length] = '\0';
}

// A command that outgrew its line is never run in part: a cut command line could do something
// quite different from the whole one.
void run_and_restart(Expansion& out) {
  if (!out.too_long) dos_run_command(out.text, out.streams);
  out.length = 0;
  out.text[0] = '\0';
  out.too_long = false;
}

}  // namespace

void expand_macros(char* buffer, ProgramStreams streams) {
  std::memcpy(PathBuffer, buffer, sizeof PathBuffer);
  PathBuffer[sizeof PathBuffer - 1] = '\0';
  Expansion out{buffer, 0, false, streams};
  buffer[0] = '\0';
  bool escape = false;
  char number[12];  // a 32-bit speed in decimal
  for (const char* p = PathBuffer; *p != '\0'; ++p) {
    if (!escape) {
      if (*p == '%') {
        escape = true;
      } else {
        char one[2] = {*p, '\0'};
        append(out, one);
      }
      continue;
    }
    if (*p == '%') continue;  // "%%" keeps the escape open
    escape = false;
    switch (upper_char(*p)) {
      case 'B':
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(call.baud));
        append(out, number);
        break;
      case 'N':
        std::snprintf(number, sizeof number, "%u", call.node_number);
        append(out, number);
        break;
      case 'P':
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(static_cast<uint16_t>(call.com_index + 1)));
        append(out, number);
        break;
      case 'E':
        run_and_restart(out);
        break;
      default:
        break;
    }
  }
  if (out.too_long) buffer[0] = '\0';
}

void list_batch_menu() {
  unsigned count = 0;
  send_formatted("\r\nExternal files you may run are:");
  if (open_menu()) {
    while (!dos_eof(input_stream)) {
      read_field('%');
      if (LineBuffer[0] != '\0' && LineBuffer[0] != '\n' && LineBuffer[0] != ' ') {
        send_formatted("\r\n%s", LineBuffer);
        ++count;
      }
      read_field('\n');
    }
    close_menu();
  }
  send_formatted("\r\n %u batch file(s) available\r\n", count);
}

bool programs_may_run_here() {
  if (dos_current_dir_in_caller_root()) return true;
  send_formatted("\r\nInvalid directory, back to C:\\\r\n");
  dos_change_dir(call.start_dir, PathOrigin::Program);
  return false;
}

void run_batch_entry() {
  if (std::strlen(LineBuffer) <= 3) return;
  std::memcpy(PathBuffer, LineBuffer, sizeof PathBuffer);
  if (!open_menu()) return;
  while (!dos_eof(input_stream)) {
    read_field(' ');
    if (LineBuffer[0] == '\0' || !match_keyword(LineBuffer, PathBuffer)) {
      read_field('\n');
      continue;
    }
    if (!programs_may_run_here()) break;
    log_event("Running: %s", LineBuffer);
    read_field('%');
    send_formatted("\r\nRunning: %s\r\n", LineBuffer);
    read_field('\n');
    expand_macros(LineBuffer, ProgramStreams::Terminal);
    dos_run_command(LineBuffer, ProgramStreams::Terminal);
    dos_change_dir(call.start_dir, PathOrigin::Program);
    send_formatted("\x1b[0m\x1b[2J\x0c");
    break;
  }
  close_menu();
}
