#include "shell/startup_failure.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "call/call_state.h"
#include "call/sysop_line.h"
#include "nodes/activity_log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/startup_notice.h"

namespace {

void log_failure(const char* text) {
  // Once the home directory is known the line goes where every other event goes; before that
  // the home directory is still the host's working directory.
  if (call.home_dir[0] != '\0') {
    log_event("Start-up failed: %s", text);
    return;
  }
  std::string event = std::string("Start-up failed: ") + text;
  char line[512];
  size_t length = format_log_line(line, sizeof line, clock_local_time(), call.com_index, call.baud, event.c_str());
  append_to_working_dir_file("zt.log", line, length);
}

[[noreturn]] void fail(const char* text, const char* usage) {
  console_shutdown();
  if (!sysop_has_stderr()) {
    log_failure(text);
    dos_exit(1);
  }
  std::string line = std::string("zolt: ") + text + "\n";
  // The usage is written for the local screen, CR LF and all; a host's standard error takes LF.
  if (usage != nullptr)
    for (const char* p = usage; *p != '\0'; ++p)
      if (*p != '\r') line += *p;
  stderr_write(line.c_str());
  dos_exit(1);
}

}  // namespace

void fail_start(const char* format, ...) {
  char text[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fail(text, nullptr);
}

void fail_start_usage(const char* usage, const char* format, ...) {
  char text[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fail(text, usage);
}

void notify_start(const char* text) {
  if (sysop_has_stderr()) stderr_write((std::string("zolt: ") + text + "\n").c_str());
  else log_event("%s", text);
}
