#pragma once
// Ending the program. Both ways flush the caller's link as far as it will go, restore the
// console terminal and write the screen dump when one is asked for.

// The normal exit: exit handlers run and open streams are flushed and closed.
[[noreturn]] void dos_exit(int code);

// The one end of a call whose line is gone (the carrier lost, or a signal that ends the call):
// the immediate exit, in which nothing of the program's own exit path runs, with code 200. A
// link that could not be opened at all is a line that never came; its reason was reported when
// it was tried, and the code is 1 as for any other bad setting.
[[noreturn]] void dos_exit_carrier_lost();
