#pragma once
// The sysop password handed over outside the command line, where every local user can read it
// (/proc/PID/cmdline), when the password argument is "-": the first line of the descriptor that
// ZOLT_PASSWORD_FD names, or else the value of ZOLT_PASSWORD (the environment of a process is
// readable by its own user only).
#include <cstddef>

// Takes ZOLT_PASSWORD and ZOLT_PASSWORD_FD out of the environment, whatever the argument, so
// that no program started later inherits them, and blanks the password where
// /proc/PID/environ shows it. With wanted, the password goes into password (cut to size - 1
// characters) and the descriptor is closed; false with a one-line reason when it can't be had.
bool take_host_password(bool wanted, char* password, size_t size, char* reason, size_t reason_size);
