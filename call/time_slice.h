#pragma once
// The multitasker found at start and the release of the time slice at every wait.
#include <cstdint>

enum class MultitaskerKind : uint8_t { None = 0, WindowsEnhanced = 1, DESQview = 2 };

extern MultitaskerKind multitasker_kind;

// Once, as the very first step of start-up.
void detect_multitasker();
// Gives up the rest of the time slice; really waits only while the program is waiting for input,
// and then until the caller, the local keyboard or the line has news.
void give_time_slice();
// The release of the prompt's idle step: a wait that also ends after ms, for the inactivity
// limit, and when a file may have arrived in the home directory, for node messages.
void give_idle_time_slice(int ms);
// A release between two pieces of work rather than in a wait: it never blocks, whatever the
// last look for a key found.
void give_passing_time_slice();
