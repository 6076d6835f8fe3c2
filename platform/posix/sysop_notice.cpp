#include "platform/sysop_notice.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/posix/spy_server.h"
#include "platform/posix/sysop_notice.h"

namespace {

char notice[81];

}  // namespace

void sysop_notice(const char* text) {
  std::snprintf(notice, sizeof notice, " %s", text);
  console_refresh(true);
  console_bell();
  spy_refresh(true);
  spy_ring();
}

const char* sysop_notice_text() { return notice[0] != '\0' ? notice : nullptr; }

void sysop_notice_seen() { notice[0] = '\0'; }
