#pragma once
// The refused SYSOP attempts of the whole board, in ztsysop.dat in the home directory, so that
// calling again, or on another node, never starts the count afresh. Each operation takes the
// board's lock (ztsysop.lck), reads the record, changes it and replaces it with a new copy.
//
// The record is one line of five decimal numbers, "COUNT LAST HOUR_START HOUR_COUNT NOTICED\n":
// the recent failures (at most 64, halved for every ten minutes without one), the clock's
// seconds at the latest failure (the halvings already made are counted into it), the start of
// the hour whose refusals HOUR_COUNT counts, and 1 once that hour's notice has been given.
#include <cstdint>

// What became of an operation; anything but Done leaves the record as it was.
enum class FailureRecord { Done, Unreadable, Malformed, Unlockable, Unwritable };

// An attempt is about to be weighed: the failures counted so far, decayed to now, go to
// `earlier`, and the attempt itself counts as one more until sysop_attempt_granted takes it
// back, so that attempts made at the same moment on other nodes already wait for it, and an
// attempt cut off by a hang-up stays counted. A missing record is no failures.
FailureRecord sysop_attempt_begins(uint32_t* earlier);
// The attempt was the password: its own count is taken back; the others' failures stay.
FailureRecord sysop_attempt_granted();
// The attempt was refused: one more refusal in the hour. `reached` is the hour's count when it
// has just come to `threshold` (0: never) and the hour's notice is due, and 0 otherwise.
FailureRecord sysop_attempt_refused(uint32_t threshold, uint32_t* reached);
