#pragma once
// The PROMPT command and the start-up script that keeps its template.

// PROMPT: a new template from the line as typed (PathBuffer), stored in the start-up script.
void prompt_command();
// Copies the start-up script without its PROMPT lines, adding one for the new template when
// one is given, and puts the copy in the script's place.
void rewrite_startup_script(const char* new_template);
