#pragma once
// The caller's time left, when the drop file gives it: a warning a few minutes before, and the
// end of the call at that time (exit code 200, "User Time Limit" in the log), both at the prompt.
#include <cstdint>

// From now, seconds of time left; 0: the call has no limit.
void time_limit_start(uint32_t seconds);
// Milliseconds until the limit next needs a look (the warning or the end); -1 without a limit.
int time_limit_wait_ms();
// Shows the warning when its time has come (true: the prompt is drawn again below it), and
// ends the call once the time is up.
bool time_limit_check();
