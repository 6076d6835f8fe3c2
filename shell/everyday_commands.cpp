#include "shell/everyday_commands.h"

#include <cstdint>
#include <cstring>

#include "call/call_state.h"
#include "files/listing.h"
#include "files/send_files.h"
#include "files/text_display.h"
#include "link/caller_link.h"
#include "link/text_output.h"
#include "nodes/activity_log.h"
#include "platform/clock.h"
#include "platform/control_codes.h"
#include "platform/dos.h"
#include "screen/screen_state.h"

namespace {

void arm_paging() {
  screen.paging = 1;
  count_lines_from_cursor();
}

// "DIR | MORE": the line ends before the character ahead of the first "|", and output is paged.
void cut_at_pipe(char* line) {
  char* pipe = std::strchr(line, '|');
  if (pipe == nullptr) return;
  if (pipe == line)
    *line = '\0';
  else
    pipe[-1] = '\0';
  arm_paging();
}

}  // namespace

void dir_command() {
  char* line = LineBuffer;
  uint8_t& listing_flags = reinterpret_cast<uint8_t&>(PathBuffer[0]);
  listing_flags = 0;
  while (char* slash = std::strchr(line, '/')) {
    switch (slash[1]) {
      case 'W': listing_flags += 1; break;
      case 'P': arm_paging(); break;
      case 'H': listing_flags += 2; break;
      default: break;
    }
    // Everything before the switch goes; a "/" at the very end leaves an empty line.
    line = slash[1] == '\0' ? slash + 1 : slash + 2;
  }
  cut_at_pipe(line);
  if (std::strcmp(line, "DIR") == 0 || std::strcmp(line, "LS") == 0) line = call.current_dir;
  if (char* blank = std::strrchr(line, ' ')) line = blank + 1;
  list_directory(line, listing_flags);
  screen.paging = 0;
}

void help_command() {
  char* last = std::strrchr(call.batch_menu_path, '\\');
  if (last == nullptr) {
    std::strcpy(PathBuffer, "ztuser.hlp");  // a bare menu name: the help file is looked for here
  } else {
    size_t keep = static_cast<size_t>(last - call.batch_menu_path) + 1;
    if (keep + sizeof "ztuser.hlp" > sizeof PathBuffer) return;
    std::memcpy(PathBuffer, call.batch_menu_path, keep);
    std::strcpy(PathBuffer + keep, "ztuser.hlp");
  }
  input_stream = dos_open(PathBuffer, DosOpen::ReadText, PathOrigin::Program);
  if (input_stream == nullptr) return;
  screen.paging = 1;
  show_text_file();
  screen.paging = 0;
  dos_close(input_stream);
  input_stream = nullptr;
}

void copy_command(const char* argument) {
  if (argument == nullptr) {
    send_formatted("\r\nPlease specify file\r\n");
    return;
  }
  log_event("COPY: %s", argument);
  send_files(argument, SendMode::Send);
}

void page_command() {
  log_event("Paged");
  send_formatted("\r\n\aBEEP!\a  \aBEEP!\a  \aBEEP!\a\r\n");
  set_status_tag("Paged");
}

void chat_command() {
  log_event("Entered Chat");
  send_formatted("\r\nHit ESC to exit chat mode\r\n\r\n");
  while (key_ready()) read_key();
  for (;;) {
    uint8_t key = wait_for_key();
    if (key == esc) break;
    if (key == '\r')
      send_formatted("\r\n\r\n");
    else if (key == '\b')
      send_formatted("\b \b");
    else
      send_char(key);
  }
  log_event("Exited Chat");
}

void clear_screen_command() { send_formatted("\x1b[2J\x0c"); }

void type_command(const char* argument) {
  if (argument == nullptr) {
    send_formatted("\r\nPlease specify file\r\n");
    return;
  }
  cut_at_pipe(LineBuffer);
  log_event("TYPE: %s", argument);
  send_files(argument, SendMode::Display);
  screen.paging = 0;
  count_lines_from_cursor();
}

void date_command() {
  char text[26];
  clock_date_text(text);
  send_formatted("\r\n%s", text);
}

void version_command() {
  send_formatted("\n\r ZOLT Version 0.0");
  send_formatted("\n\r Compiled: Apr 12 1994 at 19:20:51\r\n");
}
