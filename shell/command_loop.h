#pragma once
// The command loop and its command table.

// The shell's one loop: status line, prompt, one line, one command; never returns.
[[noreturn]] void command_loop();
