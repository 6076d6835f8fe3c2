#pragma once
// Running an external program, for the platform's own callers.
#include <vector>

#include "platform/dos.h"

// As dos_run_command, with the descriptors given left open in the program at their numbers
// (a transfer program's files); name: the command as the log names it if it ends badly.
void run_program(const char* line, const char* name, ProgramStreams streams, ProgramRights rights,
                 std::vector<int> inherited);
