#pragma once
// The ZOLT_SCREEN_DUMP file.

// Installs the SIGUSR1 handler that writes the dump on demand; once, at console start.
void screen_dump_start();
// Writes the dump file when one is asked for; safe from a signal handler.
void screen_dump_write();
