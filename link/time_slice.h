#pragma once
#include <cstdint>

enum class MultitaskerKind : uint8_t { None = 0, WindowsEnhanced = 1, DESQview = 2 };

extern MultitaskerKind multitasker_kind;

// Once, as the very first step of start-up.
void detect_multitasker();
// Gives up the rest of the time slice; really waits only while the program is waiting for input.
void give_time_slice();
