#pragma once
// The command line editor of the prompt.

// One command line into LineBuffer, without its ending CR or LF.
void read_command_line();
