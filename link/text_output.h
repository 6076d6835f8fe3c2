#pragma once
// Text for the caller, whole or formatted, on its way through send_char.

void send_text(const char* text);
// "-- More --", a key, and the prompt wiped again: what the screen's More pause shows.
void show_more_prompt();
// Formats into FormatScratch (at most 255 bytes; longer text is cut there) and sends it.
void send_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
