#pragma once
// Changing the current directory, confined to the start directory's tree.

// CD and CHDIR on the upper-cased line in LineBuffer.
void change_dir_command();
// A caller outside sysop mode never leaves the start directory tree.
void confined_chdir(char* argument);
