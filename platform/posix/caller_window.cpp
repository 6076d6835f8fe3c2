#include "platform/posix/caller_window.h"

#include "platform/video.h"

namespace {

struct CallerWindow {
  unsigned short columns = 0, rows = 0;  // 0: not told
  unsigned changes = 0;
};

CallerWindow window;

}  // namespace

void caller_window_set(unsigned columns, unsigned rows) {
  if (columns != 0) window.columns = static_cast<unsigned short>(columns);
  if (rows != 0) window.rows = static_cast<unsigned short>(rows);
  ++window.changes;
}

void caller_window(unsigned short& columns, unsigned short& rows) {
  columns = window.columns != 0 ? window.columns : static_cast<unsigned short>(screen_columns);
  rows = window.rows != 0 ? window.rows : static_cast<unsigned short>(screen_rows);
}

unsigned caller_window_changes() { return window.changes; }
