#pragma once
// The batch menu of external programs and the command lines built for them.
#include "platform/dos.h"

// BATCH: the entries of the batch menu.
void list_batch_menu();
// The last branch of the command table: runs the first entry whose keyword begins the line.
void run_batch_entry();
// Replaces the %-codes of the command line in buffer (128 bytes) in place; %E runs what was
// built so far as a command of its own, on the streams that the whole line's program gets.
void expand_macros(char* buffer, ProgramStreams streams);
// Whether a program may start in the caller's directory: it must still lie within the start
// directory's tree. When it was moved out from under the caller, the caller is told so and put
// back at the start directory, and nothing runs.
bool programs_may_run_here();
