#pragma once
// Ending the program. Both ways flush the caller's link as far as it will go, restore the
// console terminal and write the screen dump when one is asked for.

// The normal exit: exit handlers run and open streams are flushed and closed.
[[noreturn]] void dos_exit(int code);

// The immediate exit of carrier loss: nothing of the program's own exit path runs.
[[noreturn]] void dos_exit_immediate(int code);
