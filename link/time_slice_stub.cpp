#include "link/time_slice.h"

MultitaskerKind multitasker_kind = MultitaskerKind::None;

void detect_multitasker() {}
void give_time_slice() {}
