#include "files/send_files.h"

#include <cstdio>
#include <cstring>

#include "call/call_state.h"
#include "call/field_reader.h"
#include "call/home_path.h"
#include "files/find_record.h"
#include "files/listing.h"
#include "files/text_display.h"
#include "link/caller_link.h"
#include "link/text_output.h"
#include "platform/dos.h"

namespace {

SendFilesShell shell;

// The part of path after its last "\" replaced by name (or name alone) into out.
void beside(const char* path, const char* name, char* out, size_t size) {
  const char* last = std::strrchr(path, '\\');
  int keep = last == nullptr ? 0 : static_cast<int>(last - path + 1);
  std::snprintf(out, size, "%.*s%s", keep, path, name);
}

void display_files(const char* typed_spec, const char* action_path) {
  char display_name[160];
  char opened[160];
  for (bool more = dos_find_first(action_path, 0, &find_record, PathOrigin::Caller); more; more = dos_find_next(&find_record)) {
    beside(typed_spec, find_record.name, display_name, sizeof display_name);
    beside(action_path, find_record.name, opened, sizeof opened);
    send_formatted("\x1b[2J%cDisplaying %s\r\n", 12, display_name);
    input_stream = dos_open(opened, DosOpen::ReadBinary, PathOrigin::Caller);
    if (input_stream != nullptr) {
      show_text_file();
      dos_close(input_stream);
      input_stream = nullptr;
    }
    send_formatted("\x1b[0;37;40m");
  }
}

void run_protocol(char key, const char* action_path) {
  while (!dos_eof(input_stream)) {
    read_field(' ');
    // The empty word read at the end of the file is no line: a key code 0 must not pick it.
    if (LineBuffer[0] == '\0' || upper_char(LineBuffer[0]) != key) {
      read_field('\n');
      continue;
    }
    if (!shell.programs_may_run_here()) return;
    read_field('%');
    read_field('\n');
    // The line's own "CD" parts move the program as they run; the caller is put back after them
    // as after a menu entry, into the directory the listing was made in.
    DosHeldDir* caller_dir = dos_hold_current_dir();
    shell.expand_macros(LineBuffer, ProgramStreams::Line);
    char command[128];
    std::snprintf(command, sizeof command, "%s", LineBuffer);
    // The interpreter's command tail holds 123 characters: a longer line is not run at all.
    if (std::strlen(command) + 1 + std::strlen(action_path) <= 123) dos_run_with_files(command, action_path, PathOrigin::Caller);
    dos_return_to(caller_dir);
    return;
  }
}

void send_by_protocol(const char* action_path) {
  send_formatted("\r\n");
  char menu[160];
  input_stream = home_path(menu, sizeof menu, "protocol.bbs") ? dos_open(menu, DosOpen::ReadText, PathOrigin::Program)
                                                               : nullptr;
  if (input_stream == nullptr) {
    send_formatted("\r\nSorry, no protocols available\r\n");
    return;
  }
  while (!dos_eof(input_stream)) {
    read_field('%');
    if (LineBuffer[0] != '\0') send_formatted("\r\n%s", LineBuffer);
    read_field('\n');
  }
  dos_rewind(input_stream);
  send_formatted("What Protocol? ");
  char key = upper_char(static_cast<char>(wait_for_key()));
  send_formatted("%c\r\n", key);
  run_protocol(key, action_path);
  dos_close(input_stream);
  input_stream = nullptr;
}

}  // namespace

void init_send_files(const SendFilesShell& given) { shell = given; }

void send_files(const char* file_spec, SendMode mode) {
  char typed_spec[128];
  char action_path[128];
  std::snprintf(typed_spec, sizeof typed_spec, "%s", file_spec);
  send_formatted("\r\nChecking for files to copy...\r\n");
  if (list_directory(typed_spec, 0) == 0) {
    send_formatted("Can't send what's not there\r\n");
    return;
  }
  if (call.sysop_mode)
    std::snprintf(action_path, sizeof action_path, "%s", typed_spec);
  else
    resolve_path(typed_spec, action_path, sizeof action_path);
  // The interpreter would take a blank, "<", ">" or "|" as a further argument, a redirection
  // or a pipe.
  if (!call.sysop_mode && std::strpbrk(action_path, " <>|") != nullptr) {
    send_formatted("Can't send a name with a blank, <, > or |\r\n");
    return;
  }
  if (mode == SendMode::Display)
    display_files(typed_spec, action_path);
  else
    send_by_protocol(action_path);
}
