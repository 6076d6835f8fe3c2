#include "screen/program_output.h"

#include "screen/ansi.h"
#include "screen/screen_state.h"

void draw_program_output(const uint8_t* bytes, size_t size) {
  uint8_t paging = screen.paging;
  screen.paging = 0;
  ansi_put_run(bytes, size);
  screen.paging = paging;
}

void end_program_output() { ansi_end_sequence(); }
