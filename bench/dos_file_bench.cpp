// Reading a text file byte by byte through the DOS services (CR dropped, Ctrl-Z watched) against
// stdio's getc on the same file in the same run, and appending lines one open-write-close each
// (as the activity log does) against open(O_APPEND)/write/close, and the cost of the lock that
// each line is written under: append_line against a bare write on the same open file.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos.h"
#include "platform/posix/append_line.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  char templ[] = "/tmp/zolt-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  std::string root = templ;
  {
    std::ofstream text(root + "/big.txt", std::ios::binary);
    for (int i = 0; i < 200000; ++i) text << "a line of some fifty characters of text, give or take\r\n";
  }
  for (auto& host : settings.drive_host) host.clear();
  settings.drive_host[2] = root;
  char error[256];
  if (chdir(root.c_str()) != 0 || !dos_start(error, sizeof error)) return 1;

  auto start = std::chrono::steady_clock::now();
  DosFile* file = dos_open("BIG.TXT", DosOpen::ReadText, PathOrigin::Program);
  long dos_bytes = 0;
  while (dos_getc(file) >= 0) ++dos_bytes;
  dos_close(file);
  double dos_read_s = seconds_since(start);

  start = std::chrono::steady_clock::now();
  FILE* plain = std::fopen((root + "/big.txt").c_str(), "rb");
  long stdio_bytes = 0;
  for (int c; (c = std::getc(plain)) != EOF;)
    if (c != '\r') ++stdio_bytes;
  std::fclose(plain);
  double stdio_read_s = seconds_since(start);

  const int lines = 5000;
  std::string line = "12/22/26 11:32:02 COM1 2400 Running: GAME\r\n";
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < lines; ++i) {
    DosFile* log = dos_open("ZT.LOG", DosOpen::AppendBinary, PathOrigin::Program);
    dos_write(log, line.data(), line.size());
    dos_close(log);
  }
  double dos_append_s = seconds_since(start);
  start = std::chrono::steady_clock::now();
  std::string host_log = root + "/plain.log";
  for (int i = 0; i < lines; ++i) {
    int fd = open(host_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (write(fd, line.data(), line.size()) < 0) return 1;
    close(fd);
  }
  double host_append_s = seconds_since(start);

  const int locked_lines = 50000;
  int log_fd = open((root + "/locked.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < locked_lines; ++i) {
    int lock_error = 0;
    if (!append_line(log_fd, line.data(), line.size(), lock_error) || lock_error != 0) return 1;
  }
  double locked_s = seconds_since(start);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < locked_lines; ++i)
    if (write(log_fd, line.data(), line.size()) < 0) return 1;
  double bare_s = seconds_since(start);
  close(log_fd);

  std::printf("%-36s %12s %12s %8s\n", "operation", "DOS", "baseline", "ratio");
  std::printf("%-36s %10.1f ms %10.1f ms %8.2f   (%ld and %ld bytes)\n", "text read, 11 MB, byte by byte",
              dos_read_s * 1e3, stdio_read_s * 1e3, dos_read_s / stdio_read_s, dos_bytes, stdio_bytes);
  std::printf("%-36s %10.1f us %10.1f us %8.2f\n", "append one line (open, write, close)", dos_append_s / lines * 1e6,
              host_append_s / lines * 1e6, dos_append_s / host_append_s);
  std::printf("%-36s %10.2f us %10.2f us %8.2f\n", "line under the lock vs bare write", locked_s / locked_lines * 1e6,
              bare_s / locked_lines * 1e6, locked_s / bare_s);
  if (chdir("/") != 0) return 1;
  fs::remove_all(root);
  return 0;
}
