#pragma once
// The prompt, expanded from its template.

// Sends the prompt built from prompt_template, on a line of its own.
void expand_prompt();
