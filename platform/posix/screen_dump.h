#pragma once
// The ZOLT_SCREEN_DUMP file.

#include <string>

// Checks at start that the dump can be written where path says (a file made beside it and
// removed again), so that a bad path is told then rather than leaving no dump at the exit. A
// relative path is made absolute: the exit may come in another directory. False with the
// reason in the system's words.
bool screen_dump_prepare(std::string& path, std::string& reason);
// Installs the SIGUSR1 handler that writes the dump on demand; once, at console start.
void screen_dump_start();
// Writes the dump file when one is asked for; safe from a signal handler.
void screen_dump_write();
