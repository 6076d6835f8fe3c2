#pragma once

// PROMPT: a new template from the line as typed (PathBuffer), stored in the start-up script.
void prompt_command();
