#pragma once
// What the layers above hear of the external programs that the platform runs: the output of an
// interactive program, to be drawn on the local screen as the caller's own output is, and how a
// program ended, for the log. The screen and the log sit above the platform, so they are handed
// in once at start.
#include <cstddef>
#include <cstdint>

struct ProgramEnd {
  enum class How : uint8_t { NotStarted, Status, Signal } how;
  int number;          // Status: the exit status; Signal: the signal's number
  const char* reason;  // NotStarted: why, as the system put it
};

struct ProgramHooks {
  // Bytes that an interactive program of a remote call sent the caller, as they were sent.
  void (*draw)(const uint8_t* bytes, size_t size);
  // That program has ended: a sequence it left unfinished ends with it.
  void (*drawn)();
  // A program that could not be started, or that ended with a status other than 0 or by a
  // signal. command: the command line as it was run (a transfer's without its files).
  void (*ended_badly)(const char* command, const ProgramEnd& end);
};

// Once at start; until then nothing is drawn or told.
void dos_set_program_hooks(const ProgramHooks& hooks);
