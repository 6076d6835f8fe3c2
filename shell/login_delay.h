#pragma once
// The wait after a refused SYSOP, which makes guessing the password over the line hopeless:
// 1 s after the first failure of the call, twice as long after each further one, at most 30 s.

unsigned login_delay_seconds(unsigned failures);
// Counts one more failure and waits for it before the next prompt.
void wait_after_failed_login();
