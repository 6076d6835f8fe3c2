#pragma once
// The activity log's lines for external programs that could not be started or did not end well.
#include "platform/programs.h"

// One line for the program that ran the command line: "Program %s could not be started: %s",
// "Program %s ended with status %d" or "Program %s ended by signal %d".
void log_program_end(const char* command, const ProgramEnd& end);
