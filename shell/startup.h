#pragma once
// Start-up and the end of the call: arguments, drop file, start-up script.

// The program's entry: checks the arguments, sets up the call and enters the command loop.
int start_call(int argc, char** argv);
void load_startup_script();
// Back to the home directory and exit code 1.
[[noreturn]] void exit_to_home();
