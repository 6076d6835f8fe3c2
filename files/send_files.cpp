#include "files/send_files.h"

// Sending and displaying files arrive with their own work; until then nothing is sent.
void send_files(const char*, SendMode) {}
