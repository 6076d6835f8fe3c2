#pragma once
// The wait before a SYSOP is answered, which makes guessing the password over the line
// hopeless. It is measured by the refused attempts of the whole board (nodes/sysop_failures),
// so hanging up and calling again, on this node or another, gains a guesser nothing: none
// after no failure, 1 s after one, twice as long after each further one, at most 30 s.

unsigned login_delay_seconds(unsigned earlier_failures);
// Before the answer: counts the attempt and waits for the failures before it. A hang-up during
// the wait ends the call (code 200), and what the caller types meanwhile stays queued.
void wait_before_sysop_answer();
// After it: the attempt was the password, or it was refused. A refusal is counted before the
// caller is answered, and gives the hour's count of refusals when the sysop is now to be told
// of them (the setting ZOLT_SYSOP_ALERT, once an hour), 0 otherwise.
void sysop_answer_granted();
unsigned sysop_answer_refused();
// The line that tells them, on the console, to every spy and in the log.
void tell_sysop_of_refusals(unsigned refusals);
