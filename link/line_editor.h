#pragma once
// The command line editor of the prompt.

// While the line is idle the editor looks for node messages, watches the caller's time left and,
// at the inactivity limit, logs the end of the call: these belong to the nodes' folder and the
// shell, which sit above the link (they send what they show through it). Their calls are handed
// in once at start instead of included.
struct LineEditorCalls {
  bool (*poll_messages)();    // true when a message was shown
  int (*messages_look_ms)();  // when to look for messages again, -1: only when one is announced
  void (*log_event)(const char* format, ...) __attribute__((format(printf, 1, 2)));
  bool (*time_limit_check)();  // true when a warning was shown; ends the call at the limit
  int (*time_limit_wait_ms)(); // when the time left next needs a look, -1: no limit
};
void init_line_editor(const LineEditorCalls& calls);

// One command line into LineBuffer, without its ending CR or LF.
void read_command_line();
