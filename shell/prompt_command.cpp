#include "shell/prompt_command.h"

#include <cstdio>
#include <cstring>

#include "call/call_state.h"
#include "call/field_reader.h"
#include "call/home_path.h"
#include "nodes/activity_log.h"
#include "platform/dos.h"

namespace {

bool script_path(char* out, size_t size) { return home_path(out, size, "autoexec.%03u", call.script_number); }

bool script_exists(const char* script_path) {
  DosFile* file = dos_open(script_path, DosOpen::ReadText, PathOrigin::Program);
  if (file == nullptr) return false;
  dos_close(file);
  return true;
}

bool write_text(const char* first, const char* second) {
  return dos_write(output_stream, first, std::strlen(first)) && dos_write(output_stream, second, std::strlen(second));
}

bool write_prompt_line(const char* prompt_template) {
  return write_text("PROMPT ", prompt_template) && write_text("\n", "");
}

// The new script takes the old one's place only when all of it was written (dos_close), so a
// full disk leaves the stored lines as they were.
void store_script(const char* script, const char* new_template) {
  output_stream = dos_open(script, DosOpen::CreateText, PathOrigin::Program);
  if (output_stream == nullptr) return;
  bool written = true;
  while (written && input_stream != nullptr && !dos_eof(input_stream)) {
    read_field(' ');
    if (match_keyword("PROMPT", LineBuffer)) {
      read_field('\n');
    } else if (LineBuffer[0] != '\0') {
      written = write_text(LineBuffer, " ");
      read_field('\n');
      written = written && write_text(LineBuffer, "\n");
    }
  }
  if (written && new_template != nullptr) write_prompt_line(new_template);
  dos_close(output_stream);
  output_stream = nullptr;
}

}  // namespace

void rewrite_startup_script(const char* new_template) {
  char script[128];
  if (!script_path(script, sizeof script)) return;
  input_stream = dos_open(script, DosOpen::ReadText, PathOrigin::Program);
  if (input_stream == nullptr) return;
  store_script(script, new_template);
  dos_close(input_stream);
  input_stream = nullptr;
}

void prompt_command() {
  const char* blank = std::strchr(PathBuffer, ' ');
  char script[128];
  if (blank == nullptr) {
    std::strcpy(call.prompt_template, "$p$g ");
    if (script_path(script, sizeof script) && script_exists(script)) rewrite_startup_script(nullptr);
    return;
  }
  char typed[128];
  std::snprintf(typed, sizeof typed, "%s", blank + 1);
  log_event("Changed Prompt: %s", typed);
  std::snprintf(call.prompt_template, sizeof call.prompt_template, "%s", typed);
  if (!script_path(script, sizeof script)) return;
  if (script_exists(script))
    rewrite_startup_script(typed);
  else
    store_script(script, typed);
}
