#include "nodes/activity_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/dos.h"
#include "shell/call_state.h"
#include "shell/home_path.h"

size_t format_log_line(char* out, size_t size, const LocalTime& time, uint8_t com_index, uint32_t baud,
                       const char* text) {
  // The port number is counted as an unsigned 16-bit number, so index 255 is COM256.
  unsigned com_number = static_cast<uint16_t>(com_index + 1u);
  int length = std::snprintf(out, size, "%02u-%02u-%02u %02u:%02u:%02u | COM%u @ %5u | %s\r\n",
                             static_cast<unsigned>(time.month + 1), static_cast<unsigned>(time.day),
                             static_cast<unsigned>(time.year), static_cast<unsigned>(time.hour),
                             static_cast<unsigned>(time.minute), static_cast<unsigned>(time.second), com_number,
                             static_cast<unsigned>(baud), text);
  if (length < 0) return 0;
  return static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size - 1;
}

void log_event(const char* format, ...) {
  if (!home_path(FormatScratch, sizeof FormatScratch, "zt.log")) return;
  DosFile* file = dos_open(FormatScratch, DosOpen::AppendBinary, PathOrigin::Program);
  // The second try appends as well: emptying the log because an append failed for a passing
  // reason would lose the history of every node that shares it.
  if (file == nullptr) file = dos_open(FormatScratch, DosOpen::AppendBinary, PathOrigin::Program);
  if (file == nullptr) return;
  output_stream = file;

  va_list args;
  va_start(args, format);
  std::vsnprintf(FormatScratch, sizeof FormatScratch, format, args);
  va_end(args);

  LocalTime now = clock_local_time();
  // One buffer and so one write: nodes appending at the same moment never tear each other's lines.
  char line[sizeof FormatScratch + 64];
  size_t length = format_log_line(line, sizeof line, now, call.com_index, call.baud, FormatScratch);
  dos_write(file, line, length);
  dos_close(file);
  output_stream = nullptr;
}
