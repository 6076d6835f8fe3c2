#include "shell/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>

#include "call/call_state.h"
#include "call/decimal.h"
#include "call/field_reader.h"
#include "call/home_path.h"
#include "call/time_slice.h"
#include "files/send_files.h"
#include "link/caller_link.h"
#include "link/terminal_choice.h"
#include "link/line_editor.h"
#include "link/text_output.h"
#include "nodes/activity_log.h"
#include "nodes/node_messages.h"
#include "nodes/node_number.h"
#include "nodes/program_log.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host_password.h"
#include "platform/process.h"
#include "platform/programs.h"
#include "platform/sandbox.h"
#include "platform/settings.h"
#include "platform/spy.h"
#include "screen/program_output.h"
#include "screen/screen_state.h"
#include "shell/batch_menu.h"
#include "shell/command_loop.h"
#include "shell/drop_file_start.h"
#include "shell/time_limit.h"
#include "shell/startup_failure.h"

namespace {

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

// The node's number names its drop file and its messages' extension (NODE3.255), three digits
// at most, and the usage gives 0-255. Anything else (a sign, a blank, a letter, a number past
// 255) was read as some other node's number and would take over that node's files.
void set_node_number(const char* argument) {
  const char* p = argument;
  unsigned value = 0;
  if (!read_node_number(p, value) || *p != '\0' || value > 255)
    fail_start("the node argument \"%s\" is not a node number from 0 to 255", argument);
  call.node_number = static_cast<uint8_t>(value);
}

void take_password(const char* argument) {
  char reason[200];
  // "-": from the descriptor or the environment, where no other user can read it. The buffer
  // holds one character more than a password may have, so that a longer one is seen, not cut.
  char taken[sizeof call.sysop_password + 1] = "";
  bool from_host = std::strcmp(argument, "-") == 0;
  if (!take_host_password(from_host, taken, sizeof taken, reason, sizeof reason)) fail_start("%s", reason);
  const char* password = from_host ? taken : argument;
  size_t length = std::strlen(password);
  // An empty password is matched by "SYSOP" and a blank; a longer one was cut without a word,
  // and the sysop's own would then be refused.
  bool empty = length == 0, too_long = length > sizeof call.sysop_password - 1;
  if (!empty && !too_long) copy_text(call.sysop_password, sizeof call.sysop_password, password);
  std::memset(taken, 0, sizeof taken);
  if (empty) fail_start("the sysop password is empty");
  if (too_long) fail_start("the sysop password is longer than %zu characters", sizeof call.sysop_password - 1);
  upper_case(call.sysop_password);
}

// The start directory may also be given as an absolute host path.
void set_start_dir(const char* argument) {
  if (argument[0] == '/' && dos_path_from_host(argument, call.start_dir, sizeof call.start_dir)) return;
  copy_text(call.start_dir, sizeof call.start_dir, argument);
  upper_case(call.start_dir);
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
  dos_set_program_hooks({draw_program_output, end_program_output, log_program_end});
  init_line_editor({poll_node_messages, node_messages_look_ms, log_event, time_limit_check, time_limit_wait_ms});
  init_send_files({expand_macros, programs_may_run_here});
  if (!settings_good) fail_start("%s", problem.c_str());
  if (argc != 4) show_usage(argc - 1);
  refuse_control_characters(argv);

  set_node_number(argv[1]);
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
  if (!spy_start(call.node_number, call.user_name, text + told, sizeof text - told)) notify_start(text);
  char confinement[300];
  if (!sandbox_prepare(confinement, sizeof confinement)) notify_start(confinement);
  console_start(call.baud == 0, call.com_index);
  choose_caller_terminal();
  send_greeting();
  // Nothing in the greeting comes from the start-up script, and a script that is missing, or
  // the watch on the home directory, costs a look at every name in it: the caller is greeted
  // first. The watch comes first, so that the reading of the home directory that a missing
  // script costs serves the first look for messages too.
  send_queued_output();
  start_node_messages();
  load_startup_script();
  node_messages_startup_done();

  enter_start_dir(argv[3]);
  dos_set_caller_root(call.start_dir);
  {
    // Not on the stack: this frame stays under the command loop for the whole call, and every
    // page of stack it pushes down stays resident.
    std::string home(4096, '\0');
    if (!dos_host_path(call.home_dir, PathOrigin::Program, home.data(), home.size())) home[0] = '\0';
    if (!sandbox_confine_node(home.c_str(), confinement, sizeof confinement)) notify_sysop(confinement);
  }
  // No one has been shown a listing yet, so of the directories walked through on the way here
  // only the names on the way need stay for the rest of the call.
  const char* const walked[] = {call.home_dir, call.start_dir};
  dos_forget_passed_names(walked, 2);
  screen.status_live = 1;
  command_loop();
}
