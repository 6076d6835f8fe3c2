#pragma once
// SYSOP and the commands open only in sysop mode; each takes the upper-cased line in LineBuffer
// and its argument (the text after the first blank, or nullptr when the line has none).

void sysop_login(const char* argument);
void sysop_delete(const char* argument);
void sysop_remove_dir(const char* argument);
void sysop_make_dir(const char* argument);
void sysop_run_command(const char* argument);
void sysop_rename(const char* argument);
void sysop_copy(const char* argument);
