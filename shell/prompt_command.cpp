#include "shell/prompt_command.h"

#include <cstdio>
#include <cstring>

#include "nodes/activity_log.h"
#include "platform/dos.h"
#include "shell/call_state.h"
#include "shell/field_reader.h"
#include "shell/home_path.h"

namespace {

struct ScriptPaths {
  char script[128];
  char temporary[128];
  char backup[128];
};

// Every node has its own script but shares the home directory, so each node writes its copy
// under a name of its own, beside the script and never in the caller's directory.
bool make_paths(ScriptPaths& paths) {
  return home_path(paths.script, sizeof paths.script, "autoexec.%03u", call.script_number) &&
         home_path(paths.temporary, sizeof paths.temporary, "a%03u.b", call.node_number) &&
         home_path(paths.backup, sizeof paths.backup, "a%03u.old", call.node_number);
}

bool script_exists(const char* script_path) {
  DosFile* file = dos_open(script_path, DosOpen::ReadText, PathOrigin::Program);
  if (file == nullptr) return false;
  dos_close(file);
  return true;
}

void write_text(const char* first, const char* second) {
  dos_write(output_stream, first, std::strlen(first));
  dos_write(output_stream, second, std::strlen(second));
}

void write_prompt_line(const char* prompt_template) {
  write_text("PROMPT ", prompt_template);
  write_text("\n", "");
}

}  // namespace

void rewrite_startup_script(const char* new_template) {
  ScriptPaths paths;
  if (!make_paths(paths)) return;
  input_stream = dos_open(paths.script, DosOpen::ReadText, PathOrigin::Program);
  if (input_stream == nullptr) return;
  output_stream = dos_open(paths.temporary, DosOpen::CreateText, PathOrigin::Program);
  if (output_stream == nullptr) {
    dos_close(input_stream);
    input_stream = nullptr;
    return;
  }
  while (!dos_eof(input_stream)) {
    read_field(' ');
    if (match_keyword("PROMPT", LineBuffer)) {
      read_field('\n');
    } else if (LineBuffer[0] != '\0') {
      write_text(LineBuffer, " ");
      read_field('\n');
      write_text(LineBuffer, "\n");
    }
  }
  if (new_template != nullptr) write_prompt_line(new_template);
  dos_close(input_stream);
  input_stream = nullptr;
  bool written = dos_close(output_stream);
  output_stream = nullptr;
  if (!written) {
    dos_delete_file(paths.temporary, PathOrigin::Program);
    return;
  }
  // The old script moves aside first and comes back if the copy cannot take its place, so a
  // failed rename never loses the stored lines.
  dos_delete_file(paths.backup, PathOrigin::Program);
  if (!dos_rename_file(paths.script, paths.backup, PathOrigin::Program)) {
    dos_delete_file(paths.temporary, PathOrigin::Program);
    return;
  }
  if (dos_rename_file(paths.temporary, paths.script, PathOrigin::Program))
    dos_delete_file(paths.backup, PathOrigin::Program);
  else
    dos_rename_file(paths.backup, paths.script, PathOrigin::Program);
}

void prompt_command() {
  const char* blank = std::strchr(PathBuffer, ' ');
  if (blank == nullptr) {
    std::strcpy(call.prompt_template, "$p$g ");
    ScriptPaths paths;
    if (make_paths(paths) && script_exists(paths.script)) rewrite_startup_script(nullptr);
    return;
  }
  char typed[128];
  std::snprintf(typed, sizeof typed, "%s", blank + 1);
  log_event("Changed Prompt: %s", typed);
  std::snprintf(call.prompt_template, sizeof call.prompt_template, "%s", typed);
  ScriptPaths paths;
  if (!make_paths(paths)) return;
  if (script_exists(paths.script)) {
    rewrite_startup_script(typed);
    return;
  }
  output_stream = dos_open(paths.script, DosOpen::CreateText, PathOrigin::Program);
  if (output_stream == nullptr) return;
  write_prompt_line(typed);
  dos_close(output_stream);
  output_stream = nullptr;
}
