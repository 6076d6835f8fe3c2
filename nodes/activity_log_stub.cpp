#include "nodes/activity_log.h"

void log_event(const char*, ...) {}
