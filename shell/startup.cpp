#include "shell/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>

#include "call/call_state.h"
#include "call/field_reader.h"
#include "call/home_path.h"
#include "call/time_slice.h"
#include "files/send_files.h"
#include "link/caller_link.h"
#include "link/line_editor.h"
#include "link/text_output.h"
#include "nodes/activity_log.h"
#include "nodes/node_messages.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host_password.h"
#include "platform/process.h"
#include "platform/sandbox.h"
#include "platform/settings.h"
#include "platform/spy.h"
#include "screen/screen_state.h"
#include "shell/batch_menu.h"
#include "shell/command_loop.h"
#include "shell/startup_failure.h"

namespace {

// Decimal as the drop file holds it: leading white space, an optional sign, digits up to the
// first other character. Returns the first digit's place and whether a minus came before it.
const char* number_digits(const char* text, bool& negative) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' || *text == '\r') ++text;
  negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  return text;
}

// Kept in 16 bits.
uint16_t parse_number(const char* text) {
  bool negative;
  text = number_digits(text, negative);
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = static_cast<uint16_t>(value * 10 + (*text - '0'));
  return negative ? static_cast<uint16_t>(-value) : value;
}

// Linux hosts write the speed of today's links (115200, 4000000) there: kept in 32 bits, and
// a figure past them stops at the largest rather than wrapping, since only 0 is a local call.
uint32_t parse_speed(const char* text) {
  bool negative;
  text = number_digits(text, negative);
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    uint32_t digit = static_cast<uint32_t>(*text - '0');
    value = value > (UINT32_MAX - digit) / 10 ? UINT32_MAX : value * 10 + digit;
  }
  return negative ? static_cast<uint32_t>(-value) : value;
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

void show_usage(int arguments) {
  static const char usage[] =
      "ZOLT <node> <sysop password> <start directory>\r\n<node> is 0-255\r\n"
      "<sysop password> is any sequence of characters up to 128 long.\r\n"
      "<start directory> is in drive:\\directory format(no trailing slash).\r\n";
  call.com_index = 0;
  call.baud = 0;
  console_start_call_unknown();
  send_text("\r\n\r\n");
  send_text(usage);
  send_text("\r\n");
  fail_start_usage(usage, "3 arguments are needed, %d %s given", arguments, arguments == 1 ? "was" : "were");
}

// A line end or another control character in an argument would end up raw in zt.log, where a
// CR LF makes a forged line of its own. The password is never logged or shown.
bool has_control_character(const char* text) {
  for (; *text != '\0'; ++text)
    if (static_cast<unsigned char>(*text) < 32 || *text == 127) return true;
  return false;
}

void refuse_control_characters(char** argv) {
  if (has_control_character(argv[1])) fail_start("the node argument holds a control character");
  if (has_control_character(argv[3])) fail_start("the start directory argument holds a control character");
}

void take_password(const char* argument) {
  char reason[200];
  // "-": from the descriptor or the environment, where no other user can read it.
  bool from_host = std::strcmp(argument, "-") == 0;
  if (!take_host_password(from_host, call.sysop_password, sizeof call.sysop_password, reason, sizeof reason))
    fail_start("%s", reason);
  if (!from_host) copy_text(call.sysop_password, sizeof call.sysop_password, argument);
  upper_case(call.sysop_password);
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
                             call.sysop_name, call.node_number, static_cast<unsigned>(call.baud));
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
      call.node_number, static_cast<unsigned>(static_cast<uint16_t>(call.com_index + 1)),
      static_cast<unsigned>(call.baud));
}

// The program never changes the current drive: a start directory on another drive would only
// become that drive's current directory, and the caller would be left on the home drive.
void enter_start_dir(const char* argument) {
  char problem[64];
  char drive = call.start_dir[0];
  char home_drive = static_cast<char>('A' + dos_get_current_drive());
  if (call.start_dir[1] == ':' && drive >= 'A' && drive <= 'Z' && drive != home_drive)
    std::snprintf(problem, sizeof problem, "is on drive %c:, not on the home directory's drive %c:", drive, home_drive);
  else if (!dos_change_dir(call.start_dir, PathOrigin::Program))
    std::snprintf(problem, sizeof problem, "can't be entered");
  else {
    // The prompt, the listing and CD compare paths with the start directory as text, in the
    // names that the current directory is shown by: a name typed otherwise (a long host name,
    // "." or "..") would leave every path the caller reaches outside it. Entered, the start
    // directory is taken as the current directory reads.
    char entered[sizeof call.start_dir];
    if (dos_get_current_dir(entered, sizeof entered)) copy_text(call.start_dir, sizeof call.start_dir, entered);
    return;
  }
  send_formatted("\r\nCan't change to start directory!\r\n");
  // The DOS form is named too when the argument was a host path or in other letter case.
  if (std::strcmp(argument, call.start_dir) == 0)
    fail_start("the start directory %s %s", argument, problem);
  fail_start("the start directory %s (%s) %s", argument, call.start_dir, problem);
}

}  // namespace

void read_drop_file() {
  char name[32];
  std::snprintf(name, sizeof name, "dorinfo%u.def", call.node_number);
  std::snprintf(LineBuffer, sizeof LineBuffer, "%s", name);
  input_stream = dos_open(LineBuffer, DosOpen::ReadText, PathOrigin::Program);
  if (input_stream == nullptr) {
    char home[256];
    if (!dos_host_path(call.home_dir, PathOrigin::Program, home, sizeof home)) copy_text(home, sizeof home, call.home_dir);
    fail_start("the drop file %s can't be opened in %s", name, home);
  }
  int line = 0;
  // A line that the field can't hold whole would leave its rest to be read as the next line,
  // and every field after it would be shifted: a speed read from the wrong line makes the call
  // local, and the caller would get nothing.
  auto read_line = [&] {
    read_field('\n');
    ++line;
    if (std::strlen(LineBuffer) == sizeof LineBuffer - 1 && dos_getc(input_stream) >= 0)
      fail_start("line %d of the drop file %s is longer than %zu characters", line, name, sizeof LineBuffer - 2);
  };
  read_line();  // 1: the BBS's name, shown only by WHO
  read_line();
  copy_text(call.sysop_name, sizeof call.sysop_name, LineBuffer);
  read_line();
  if (LineBuffer[0] != '\0') {
    append_name(call.sysop_name, " ");
    append_name(call.sysop_name, LineBuffer);
  }
  read_line();
  call.com_index = static_cast<uint8_t>(parse_number(std::strlen(LineBuffer) > 3 ? LineBuffer + 3 : "") - 1);
  read_line();
  call.baud = parse_speed(LineBuffer);
  read_line();
  call.script_number = parse_number(LineBuffer);
  read_line();
  copy_text(call.user_name, sizeof call.user_name, LineBuffer);
  read_line();
  append_name(call.user_name, " ");
  append_name(call.user_name, LineBuffer);
  read_line();
  read_line();
  read_line();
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
  std::string problem;
  bool settings_good = settings_load(problem);
  detect_multitasker();
  init_screen_state(show_more_prompt);
  init_line_editor({poll_node_messages, node_messages_look_ms, log_event});
  init_send_files({expand_macros, programs_may_run_here});
  if (!settings_good) fail_start("%s", problem.c_str());
  if (argc != 4) show_usage(argc - 1);
  refuse_control_characters(argv);

  call.node_number = static_cast<uint8_t>(parse_number(argv[1]));
  take_password(argv[2]);

  char error[200];
  if (!dos_start(error, sizeof error)) fail_start("%s", error);
  set_start_dir(argv[3]);
  copy_text(call.prompt_template, sizeof call.prompt_template, "$p$g ");
  if (!dos_get_current_dir(call.current_dir, sizeof call.current_dir))
    fail_start("the home directory's path is longer than 127 characters");
  copy_text(call.home_dir, sizeof call.home_dir, call.current_dir);
  if (!home_path(call.batch_menu_path, sizeof call.batch_menu_path, "batch.bbs")) call.batch_menu_path[0] = '\0';

  read_drop_file();
  startup_call_known();
  char text[400] = "zolt-spy can't watch this node: ";
  size_t told = std::strlen(text);
  if (!spy_start(call.node_number, text + told, sizeof text - told)) notify_start(text);
  char confinement[300];
  if (!sandbox_prepare(confinement, sizeof confinement)) notify_start(confinement);
  console_start(call.baud == 0, call.com_index);
  send_greeting();
  // Nothing in the greeting comes from the start-up script, and a script that is missing, or
  // the watch on the home directory, costs a look at every name in it: the caller is greeted
  // first.
  send_queued_output();
  load_startup_script();
  start_node_messages();

  enter_start_dir(argv[3]);
  dos_set_caller_root(call.start_dir);
  char home[4096];
  if (!dos_host_path(call.home_dir, PathOrigin::Program, home, sizeof home)) home[0] = '\0';
  if (!sandbox_confine_node(home, confinement, sizeof confinement)) notify_sysop(confinement);
  screen.status_live = 1;
  command_loop();
}
