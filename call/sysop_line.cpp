#include "call/sysop_line.h"

#include <string>

#include "call/call_state.h"
#include "platform/console.h"
#include "platform/startup_notice.h"

namespace {

bool call_known = false;

}  // namespace

void startup_call_known() { call_known = true; }

bool sysop_has_stderr() {
  if (call_known && call.baud == 0) return true;
  return !stderr_is_caller_link(call.com_index);
}

void notify_sysop(const char* text) {
  if (sysop_has_stderr()) console_notice((std::string("zolt: ") + text + "\n").c_str());
}
