#pragma once

// Sends the prompt built from prompt_template, on a line of its own.
void expand_prompt();
