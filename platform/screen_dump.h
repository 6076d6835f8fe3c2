#pragma once
// Platform-internal: the ZOLT_SCREEN_DUMP file.

// Installs the SIGUSR1 handler that writes the dump on demand; once, at console start.
void screen_dump_start();
