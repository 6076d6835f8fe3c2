#pragma once
// The confinement of one external program (platform/sandbox.h).
#include "platform/dos.h"

constexpr int sandbox_none = -1;     // the program runs unconfined: switched off, or no Landlock
constexpr int sandbox_failed = -2;   // it should be confined and can't be: it must not run

// A ruleset for a program about to start in the working directory (its own directory), to be
// applied in the child with landlock_confine_self; or one of the two values above.
int sandbox_program_ruleset(ProgramRights rights);
