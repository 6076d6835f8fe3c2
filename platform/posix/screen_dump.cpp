// The dump is written from exit paths and signal handlers, so the writing uses only static
// buffers and open/write/rename: no allocation, no stdio. Only the check at start allocates.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/posix/screen_dump.h"
#include "platform/posix/write_all.h"
#include "platform/settings.h"
#include "platform/video.h"

namespace {

constexpr int rows = screen_rows;
constexpr int columns = screen_columns;

// The rows of at most 3 UTF-8 bytes a cell, the separator, the rows in hex, the cursor line.
char text[rows * (columns * 3 + 1) + 3 + rows * (columns * 2 + 1) + 32];
char temporary_path[4200];
volatile sig_atomic_t busy = 0;

size_t put_number(char* at, unsigned value) {
  char digits[8];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t i = 0; i < count; ++i) at[i] = digits[count - 1 - i];
  return count;
}

size_t format_dump() {
  const uint16_t* cells = video_active_cells();
  static const char hex[] = "0123456789ABCDEF";
  size_t n = 0;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < columns; ++col) {
      const Cp437Glyph& glyph = cp437_glyphs[cells[row * columns + col] & 0xFF];
      for (int i = 0; i < glyph.length; ++i) text[n++] = glyph.bytes[i];
    }
    text[n++] = '\n';
  }
  text[n++] = '-';
  text[n++] = '-';
  text[n++] = '\n';
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < columns; ++col) {
      uint8_t attr = static_cast<uint8_t>(cells[row * columns + col] >> 8);
      text[n++] = hex[attr >> 4];
      text[n++] = hex[attr & 0x0F];
    }
    text[n++] = '\n';
  }
  uint8_t cursor_row, cursor_col;
  bios_get_cursor(&cursor_row, &cursor_col);
  const char label[] = "cursor ";
  for (size_t i = 0; i + 1 < sizeof label; ++i) text[n++] = label[i];
  n += put_number(text + n, cursor_row);
  text[n++] = ' ';
  n += put_number(text + n, cursor_col);
  text[n++] = '\n';
  return n;
}

// Written beside the target and renamed over it, so a reader never sees half a dump.
void write_dump() {
  const char* path = settings.screen_dump.c_str();
  const char suffix[] = ".tmp";
  size_t length = 0;
  while (path[length] != '\0') {
    if (length + sizeof suffix >= sizeof temporary_path) return;
    temporary_path[length] = path[length];
    ++length;
  }
  for (size_t i = 0; i < sizeof suffix; ++i) temporary_path[length + i] = suffix[i];
  size_t size = format_dump();
  int fd = open(temporary_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool written = write_all(fd, text, size);
  if (close(fd) != 0) written = false;
  if (written) rename(temporary_path, path);
  else unlink(temporary_path);
}

void on_dump_signal(int) {
  int saved = errno;
  screen_dump_write();
  errno = saved;
}

}  // namespace

bool screen_dump_prepare(std::string& path, std::string& reason) {
  if (path[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) {
      reason = std::strerror(errno);
      return false;
    }
    path = std::string(here) + "/" + path;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    reason = std::strerror(EISDIR);
    return false;
  }
  std::string beside = path + ".tmp";
  if (beside.size() >= sizeof temporary_path) {
    reason = std::strerror(ENAMETOOLONG);
    return false;
  }
  bool there = lstat(beside.c_str(), &info) == 0;
  int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  close(fd);
  if (!there) unlink(beside.c_str());
  return true;
}

void screen_dump_write() {
  if (settings.screen_dump.empty() || busy) return;
  busy = 1;
  write_dump();
  busy = 0;
}

void screen_dump_start() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = on_dump_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}
