#pragma once
// The command line editor of the prompt.

// While the line is idle the editor looks for node messages and, at the inactivity limit, logs
// the end of the call: both belong to the nodes' folder, which sits above the link (the nodes
// send what they show through it). Their calls are handed in once at start instead of included.
struct LineEditorNodes {
  bool (*poll_messages)();    // true when a message was shown
  int (*messages_look_ms)();  // when to look for messages again, -1: only when one is announced
  void (*log_event)(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
void init_line_editor(const LineEditorNodes& nodes);

// One command line into LineBuffer, without its ending CR or LF.
void read_command_line();
