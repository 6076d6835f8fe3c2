#include "shell/prompt_command.h"

// The stored prompt arrives with its own work; until then PROMPT changes nothing.
void prompt_command() {}
