#pragma once
// The commands open to every caller that need more than a line in the dispatcher.

void dir_command();
void help_command();
void copy_command(const char* argument);
void page_command();
void chat_command();
void clear_screen_command();
void type_command(const char* argument);
void date_command();
void version_command();
