#include "shell/command_loop.h"

#include <cstring>

#include "call/call_state.h"
#include "call/field_reader.h"
#include "call/time_slice.h"
#include "link/line_editor.h"
#include "link/text_output.h"
#include "nodes/who.h"
#include "platform/dos.h"
#include "screen/status_line.h"
#include "shell/batch_menu.h"
#include "shell/change_dir.h"
#include "shell/everyday_commands.h"
#include "shell/prompt.h"
#include "shell/prompt_command.h"
#include "shell/startup.h"
#include "shell/sysop.h"

namespace {

bool is(const char* keyword) { return match_keyword(keyword, LineBuffer); }

// The text after the first blank of the line, or nullptr when it has none.
const char* argument() {
  char* blank = std::strchr(LineBuffer, ' ');
  return blank == nullptr ? nullptr : blank + 1;
}

// The order of the tests is part of the command language: the first keyword that begins the
// line wins (RENAME is caught by REN, DIRECTORY by DIR).
void dispatch() {
  if (is("EXIT") || is("QUIT")) {
    exit_to_home();
  } else if (is("DIR") || is("LS")) {
    dir_command();
  } else if (is("CD") || is("CHDIR")) {
    change_dir_command();
  } else if (is("HELP") || LineBuffer[0] == '?') {
    help_command();
  } else if (is("COPY")) {
    copy_command(argument());
  } else if (is("BEEP") || is("PAGE")) {
    page_command();
  } else if (is("CHAT")) {
    chat_command();
  } else if (is("CLS")) {
    clear_screen_command();
  } else if (is("TYPE") || is("CAT")) {
    type_command(argument());
  } else if (is("DATE") || is("TIME")) {
    date_command();
  } else if (is("VER")) {
    version_command();
  } else if (is("WHO")) {
    list_nodes();
  } else if (is("BATCH")) {
    list_batch_menu();
  } else if (is("PROMPT")) {
    prompt_command();
  } else if (is("SYSOP")) {
    sysop_login(argument());
  } else if (call.sysop_mode && (is("DEL") || is("ERASE"))) {
    sysop_delete(argument());
  } else if (call.sysop_mode && (is("RD") || is("RMDIR"))) {
    sysop_remove_dir(argument());
  } else if (call.sysop_mode && (is("MD") || is("MKDIR"))) {
    sysop_make_dir(argument());
  } else if (call.sysop_mode && is("COMMAND")) {
    sysop_run_command(argument());
  } else if (call.sysop_mode && (is("REN") || is("RENAME"))) {
    sysop_rename(argument());
  } else if (call.sysop_mode && is("CP")) {
    sysop_copy(argument());
  } else if (std::strlen(LineBuffer) > 3) {
    run_batch_entry();
  }
}

}  // namespace

void command_loop() {
  for (;;) {
    draw_status_line();
    if (!dos_get_current_dir(call.current_dir, sizeof call.current_dir)) call.current_dir[0] = '\0';
    expand_prompt();
    // A node may wait at its prompt for hours, beside hundreds of others.
    dos_release_memory();
    read_command_line();
    std::memcpy(PathBuffer, LineBuffer, sizeof PathBuffer);
    upper_case(LineBuffer);
    send_text("\r\n");
    dispatch();
    give_passing_time_slice();
  }
}
