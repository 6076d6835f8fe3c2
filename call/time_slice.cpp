#include "call/time_slice.h"

#include "platform/multitasker.h"

MultitaskerKind multitasker_kind = MultitaskerKind::None;

void detect_multitasker() {
  mt_start();
  if (mt_desqview_present()) multitasker_kind = MultitaskerKind::DESQview;
  if (mt_int2f_vector_null()) return;
  // Windows wins when both answer.
  if (mt_windows_enhanced_present()) multitasker_kind = MultitaskerKind::WindowsEnhanced;
}

void give_idle_time_slice(int ms) {
  mt_next_wait(ms, true);
  give_time_slice();
}

void give_passing_time_slice() {
  mt_set_waiting(false);
  give_time_slice();
}

void give_time_slice() {
  switch (multitasker_kind) {
    case MultitaskerKind::WindowsEnhanced:
      mt_release_windows();
      break;
    case MultitaskerKind::DESQview:
      mt_release_desqview();
      break;
    case MultitaskerKind::None:
      break;
  }
}
