#pragma once
// Sending files to the caller through a transfer program, or showing them.
#include "platform/dos.h"

enum class SendMode { Send, Display };

// A transfer program's line is built and allowed to run by the batch menu's rules, which live in
// the shell above the file area (the shell's commands list and show files through it). Those two
// calls are handed in once at start instead of included.
struct SendFilesShell {
  // Replaces the %-codes of the line in buffer (128 bytes) in place.
  void (*expand_macros)(char* buffer, ProgramStreams streams);
  // Whether a program may start in the caller's directory; tells the caller when not.
  bool (*programs_may_run_here)();
};
void init_send_files(const SendFilesShell& shell);

// COPY (send) and TYPE (display) of the files that the file pattern matches.
void send_files(const char* file_spec, SendMode mode);
