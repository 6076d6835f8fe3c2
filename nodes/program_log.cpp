#include "nodes/program_log.h"

#include "nodes/activity_log.h"

void log_program_end(const char* command, const ProgramEnd& end) {
  switch (end.how) {
    case ProgramEnd::How::NotStarted:
      log_event("Program %s could not be started: %s", command, end.reason);
      break;
    case ProgramEnd::How::Status:
      log_event("Program %s ended with status %d", command, end.number);
      break;
    case ProgramEnd::How::Signal:
      log_event("Program %s ended by signal %d", command, end.number);
      break;
  }
}
