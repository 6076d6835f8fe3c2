#include "shell/startup.h"

#include <cstdio>
#include <cstring>
#include <algorithm>

#include "link/text_output.h"
#include "link/time_slice.h"
#include "nodes/node_messages.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "screen/screen_state.h"
#include "shell/call_state.h"
#include "shell/command_loop.h"
#include "shell/field_reader.h"
#include "shell/home_path.h"

namespace {

// Decimal as the drop file holds it: leading white space, an optional sign, digits up to the
// first other character; kept in 16 bits.
uint16_t parse_number(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' || *text == '\r') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = static_cast<uint16_t>(value * 10 + (*text - '0'));
  return negative ? static_cast<uint16_t>(-value) : value;
}

// Names are cut at the 39 characters that their fields hold.
void append_name(char* name, const char* text) {
  size_t used = std::strlen(name);
  size_t room = 39 - used;
  std::strncat(name, text, room);
}

// Copies as much as fits; the shared buffers cut long text rather than overrun.
void copy_text(char* target, size_t size, const char* text) {
  size_t length = std::min(std::strlen(text), size - 1);
  std::memmove(target, text, length);
  target[length] = '\0';
}

void show_usage() {
  call.com_index = 0;
  call.baud = 0;
  console_start(true);
  send_text("\r\n\r\nZOLT <node> <sysop password> <start directory>\r\n<node> is 0-255\r\n");
  send_text("<sysop password> is any sequence of characters up to 128 long.\r\n"
            "<start directory> is in drive:\\directory format(no trailing slash).\r\n\r\n");
  dos_exit(1);
}

// The start directory may also be given as an absolute host path.
void set_start_dir(const char* argument) {
  if (argument[0] == '/' && dos_path_from_host(argument, call.start_dir, sizeof call.start_dir)) return;
  copy_text(call.start_dir, sizeof call.start_dir, argument);
  upper_case(call.start_dir);
}

void build_status_text() {
  std::memset(call.status_text, 0, sizeof call.status_text);
  char text[160];
  int length = std::snprintf(text, sizeof text, " ZOLT v0.0 - %s(%s) Node: %u Baud: %u", call.user_name,
                             call.sysop_name, call.node_number, call.baud);
  // A text longer than the row is cut to its 80 cells; the tag is written over columns 74-78 later.
  size_t cells = length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length) + 1, sizeof call.status_text);
  std::memcpy(call.status_text, text, cells);
}

void send_greeting() {
  send_formatted("\x1b[0;37;40m\x1b[2J");
  send_formatted("\x0c");
  send_formatted("\n\r ZOLT Version 0.0");
  send_formatted(
      "\n\r Compiled: Apr 12 1994 at 19:20:51\r\n Running on node %u at COM%u at %u baud\r\n\r\n Type \"HELP\" or "
      "\"?\" for accepted commands\r\n",
      call.node_number, static_cast<unsigned>(static_cast<uint16_t>(call.com_index + 1)), call.baud);
}

}  // namespace

void read_drop_file() {
  std::snprintf(LineBuffer, sizeof LineBuffer, "dorinfo%u.def", call.node_number);
  input_stream = dos_open(LineBuffer, DosOpen::ReadText, PathOrigin::Program);
  if (input_stream == nullptr) dos_exit(1);
  read_field('\n');  // 1: the BBS's name, shown only by WHO
  read_field('\n');
  copy_text(call.sysop_name, sizeof call.sysop_name, LineBuffer);
  read_field('\n');
  if (LineBuffer[0] != '\0') {
    append_name(call.sysop_name, " ");
    append_name(call.sysop_name, LineBuffer);
  }
  read_field('\n');
  call.com_index = static_cast<uint8_t>(parse_number(std::strlen(LineBuffer) > 3 ? LineBuffer + 3 : "") - 1);
  read_field('\n');
  call.baud = parse_number(LineBuffer);
  read_field('\n');
  call.script_number = parse_number(LineBuffer);
  read_field('\n');
  copy_text(call.user_name, sizeof call.user_name, LineBuffer);
  read_field('\n');
  append_name(call.user_name, " ");
  append_name(call.user_name, LineBuffer);
  read_field('\n');
  read_field('\n');
  read_field('\n');
  call.security_level = parse_number(LineBuffer);
  dos_close(input_stream);
  input_stream = nullptr;
  build_status_text();
}

void load_startup_script() {
  if (!home_path(PathBuffer, sizeof PathBuffer, "autoexec.%03u", call.script_number))
    return;  // a path that does not fit names no file
  input_stream = dos_open(PathBuffer, DosOpen::ReadText, PathOrigin::Program);
  if (input_stream == nullptr) return;
  while (!dos_eof(input_stream)) {
    read_field(' ');
    char* target = nullptr;
    if (match_keyword("PROMPT", LineBuffer))
      target = call.prompt_template;
    else if (match_keyword("BATCH", LineBuffer))
      target = call.batch_menu_path;
    read_field('\n');
    if (target != nullptr) copy_text(target, 128, LineBuffer);
  }
  dos_close(input_stream);
  input_stream = nullptr;
}

void exit_to_home() {
  dos_change_dir(call.home_dir, PathOrigin::Program);
  dos_exit(1);
}

int start_call(int argc, char** argv) {
  settings_load();
  detect_multitasker();
  init_screen_state();
  if (argc != 4) show_usage();

  call.node_number = static_cast<uint8_t>(parse_number(argv[1]));
  copy_text(call.sysop_password, sizeof call.sysop_password, argv[2]);
  upper_case(call.sysop_password);

  char error[200];
  if (!dos_start(error, sizeof error)) {
    std::fprintf(stderr, "zolt: %s\n", error);
    dos_exit(1);
  }
  set_start_dir(argv[3]);
  copy_text(call.prompt_template, sizeof call.prompt_template, "$p$g ");
  if (!dos_get_current_dir(call.current_dir, sizeof call.current_dir)) {
    std::fprintf(stderr, "zolt: the home directory's path is longer than 127 characters\n");
    dos_exit(1);
  }
  copy_text(call.home_dir, sizeof call.home_dir, call.current_dir);
  if (!home_path(call.batch_menu_path, sizeof call.batch_menu_path, "batch.bbs")) call.batch_menu_path[0] = '\0';

  read_drop_file();
  load_startup_script();
  start_node_messages();
  console_start(call.baud == 0);
  send_greeting();

  if (!dos_change_dir(call.start_dir, PathOrigin::Program)) {
    send_formatted("\r\nCan't change to start directory!\r\n");
    dos_exit(1);
  }
  dos_set_caller_root(call.start_dir);
  screen.status_live = 1;
  command_loop();
}
