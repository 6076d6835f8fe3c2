// The field reader through the files it reads at start-up, the drop file and the start-up script
// it names, each a real file read through the DOS file layer; then the script once more in the
// batch menu's fields, which end at '%' and at the line's end.
//
// Input: the drop file up to and including its first Ctrl-Z (which ends a text file anyway),
// then the script.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_tree.h"
#include "call/call_state.h"
#include "call/field_reader.h"
#include "platform/dos.h"
#include "platform/settings.h"
#include "shell/drop_file_start.h"
#include "shell/startup.h"

namespace {

std::string script_name(unsigned number) {
  char name[32];
  std::snprintf(name, sizeof name, "HOME/autoexec.%03u", number);
  return name;
}

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  // Upper case on the host too, so that each component is found by its exact name.
  fuzz_tree::make_dir("HOME");
  fuzz_tree::start_dos_in("HOME");
  if (!dos_get_current_dir(call.home_dir, sizeof call.home_dir)) fuzz_tree::fail("home directory");
  call.node_number = 1;
  // Every file an input can name exists from the start, and the directory then stays as it is:
  // its listing is cached only once it has been unchanged for a second.
  fuzz_tree::write("HOME/dorinfo1.def", "");
  for (unsigned number = 0; number <= 999; ++number) fuzz_tree::write(script_name(number), "");
  sleep(2);
}

// Start-up ends the process on a drop file with a line of its first eleven too long to read
// whole, which is no finding: such an input is left out. The lines as the text mode gives them
// to the field reader: CR dropped, Ctrl-Z the end.
bool refused_drop_file(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto next = [&]() -> int {
    while (at < size && data[at] == '\r') ++at;
    if (at >= size || data[at] == 0x1A) return -1;
    return data[at++];
  };
  for (int line = 0; line < 11; ++line) {
    int c;
    do c = next();
    while (c == ' ');
    for (size_t stored = 1; c >= 0 && c != '\n'; ++stored, c = next())
      if (stored == 127) return next() >= 0;
  }
  return false;
}

void expect_terminated(const char* field, size_t size) {
  if (std::memchr(field, '\0', size) == nullptr) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  const uint8_t* ctrl_z = static_cast<const uint8_t*>(std::memchr(data, 0x1A, size));
  size_t drop_size = ctrl_z == nullptr ? size : static_cast<size_t>(ctrl_z - data) + 1;
  if (refused_drop_file(data, drop_size)) return 0;
  fuzz_tree::write("HOME/dorinfo1.def", data, drop_size);

  std::memset(call.prompt_template, 0, sizeof call.prompt_template);
  std::strcpy(call.prompt_template, "$p$g ");
  call.batch_menu_path[0] = '\0';
  read_drop_file();
  expect_terminated(call.sysop_name, sizeof call.sysop_name);
  expect_terminated(call.user_name, sizeof call.user_name);

  // Past 999 the name is no 8.3 name and the program never finds a script.
  if (call.script_number <= 999) fuzz_tree::write(script_name(call.script_number), data + drop_size, size - drop_size);
  load_startup_script();
  expect_terminated(call.prompt_template, sizeof call.prompt_template);
  expect_terminated(call.batch_menu_path, sizeof call.batch_menu_path);
  if (input_stream != nullptr) abort();

  // By the name in the current directory, the home directory: one lookup instead of a walk.
  std::snprintf(PathBuffer, sizeof PathBuffer, "autoexec.%03u", call.script_number);
  input_stream = dos_open(PathBuffer, DosOpen::ReadText, PathOrigin::Program);
  for (int field = 0; input_stream != nullptr && !dos_eof(input_stream); ++field) {
    char stop = field % 2 == 0 ? '%' : '\n';
    read_field(stop);
    size_t length = std::strlen(LineBuffer);
    if (length > 127 || std::memchr(LineBuffer, stop, length) != nullptr) abort();
  }
  if (input_stream != nullptr) dos_close(input_stream);
  input_stream = nullptr;
  return 0;
}
