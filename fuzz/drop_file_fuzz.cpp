// The readers of the three drop files (DORINFOn.DEF, DOOR32.SYS, DOOR.SYS), each given the input
// as a real file opened through the DOS file layer, as start-up and WHO open it: a host or anyone
// who can write the home directory writes these, so every line may be as long or as strange as
// it likes. Each reader must end with its fields terminated and inside their bounds, or with a
// terminated reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_tree.h"
#include "call/call_state.h"
#include "call/drop_file.h"
#include "platform/dos.h"

namespace {

std::string file_path;

void set_up_once() {
  if (!file_path.empty()) return;
  fuzz_tree::make_dir("HOME");
  fuzz_tree::start_dos_in("HOME");
  file_path = fuzz_tree::path("HOME/drop.txt");
}

template <size_t N>
void expect_terminated(const char (&field)[N]) {
  if (std::memchr(field, '\0', N) == nullptr) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  fuzz_tree::write("HOME/drop.txt", data, size);
  for (DropKind kind : {DropKind::Dorinfo, DropKind::Door32, DropKind::DoorSys}) {
    input_stream = dos_open_host_text(file_path.c_str());
    if (input_stream == nullptr) abort();
    DropFields fields;
    std::memset(&fields, 0x55, sizeof fields);
    char reason[256];
    reason[0] = '\0';
    if (read_drop_fields(kind, "drop.txt", fields, reason, sizeof reason)) {
      expect_terminated(fields.board);
      expect_terminated(fields.sysop_name);
      expect_terminated(fields.user_name);
    } else {
      expect_terminated(reason);
      if (reason[0] == '\0') abort();
    }
    dos_close(input_stream);
    input_stream = nullptr;
  }
  return 0;
}
