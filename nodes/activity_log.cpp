#include "nodes/activity_log.h"

#include <cstdarg>
#include <cstdio>

#include "call/call_state.h"
#include "call/home_path.h"
#include "call/sysop_line.h"
#include "nodes/log_text.h"
#include "platform/dos.h"

size_t format_log_line(char* out, size_t size, const LocalTime& time, uint8_t com_index, uint32_t baud,
                       const char* text) {
  // The port number is counted as an unsigned 16-bit number, so index 255 is COM256.
  unsigned com_number = static_cast<uint16_t>(com_index + 1u);
  int length = std::snprintf(out, size, "%02u-%02u-%02u %02u:%02u:%02u | COM%u @ %5u | ",
                             static_cast<unsigned>(time.month + 1), static_cast<unsigned>(time.day),
                             static_cast<unsigned>(time.year), static_cast<unsigned>(time.hour),
                             static_cast<unsigned>(time.minute), static_cast<unsigned>(time.second), com_number,
                             static_cast<unsigned>(baud));
  if (length < 0 || static_cast<size_t>(length) + 3 > size) return 0;
  size_t used = append_visible(out, static_cast<size_t>(length), size - 2, text);
  out[used++] = '\r';
  out[used++] = '\n';
  out[used] = '\0';
  return used;
}

namespace {

// Told once: a full disk would otherwise repeat it for every event of the call.
void report_unwritable_log(const char* path) {
  static bool told = false;
  if (told) return;
  told = true;
  char text[400];
  std::snprintf(text, sizeof text, "node %u can't write the activity log %s; the call goes on without it",
                static_cast<unsigned>(call.node_number), path);
  notify_sysop(text);
}

// A line written without the log's lock is kept, but may share its bytes with a line of a node on
// another machine; told once, as that lock tends to stay out of reach for a while.
void report_unlocked_log(const char* path, const char* reason) {
  static bool told = false;
  if (told) return;
  told = true;
  char text[500];
  std::snprintf(text, sizeof text,
                "node %u wrote to the activity log %s without its lock (%s); a line of another machine may overlap it",
                static_cast<unsigned>(call.node_number), path, reason);
  notify_sysop(text);
}

}  // namespace

void log_event(const char* format, ...) {
  char path[sizeof FormatScratch];
  if (!home_path(path, sizeof path, "zt.log")) {
    report_unwritable_log("zt.log");
    return;
  }
  DosFile* file = dos_open(path, DosOpen::AppendBinary, PathOrigin::Program);
  // The second try appends as well: emptying the log because an append failed for a passing
  // reason would lose the history of every node that shares it.
  if (file == nullptr) file = dos_open(path, DosOpen::AppendBinary, PathOrigin::Program);
  if (file == nullptr) {
    report_unwritable_log(path);
    return;
  }
  output_stream = file;

  va_list args;
  va_start(args, format);
  std::vsnprintf(FormatScratch, sizeof FormatScratch, format, args);
  va_end(args);

  LocalTime now = clock_local_time();
  // One buffer and so one write, under the log's lock: nodes appending at the same moment, on
  // this machine or another sharing the home directory, never tear each other's lines. Each byte of the text may take four in its visible form.
  char line[4 * sizeof FormatScratch + 64];
  size_t length = format_log_line(line, sizeof line, now, call.com_index, call.baud, FormatScratch);
  bool written = dos_write(file, line, length);
  const char* unlocked = dos_append_lock_failure(file);
  if (written && unlocked != nullptr) report_unlocked_log(path, unlocked);
  written = dos_close(file) && written;
  output_stream = nullptr;
  if (!written) report_unwritable_log(path);
}
