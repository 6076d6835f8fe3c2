/*
 * Takes DOS paths to the host by way of dos_host_path. One function searches a pattern and runs a
 * single command with the host path of each match that has one, or nothing when none has; the
 * other compares two files.
 */
#include <sys/stat.h>

#include <string>

#include "platform/dos.h"

namespace {

// Single quotes keep every byte literal; a quote inside is closed, escaped and reopened.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  // For example, it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void dos_run_with_files(const char* command, const char* pattern, PathOrigin origin) {
  std::string directory = pattern;
  size_t last = directory.find_last_of("\\:");
  // The directory goes back in front of each found name: C:\TXT\*.DOC gives C:\TXT\, C:*.DOC gives
  // C: and *.DOC gives nothing.
  directory = last == std::string::npos ? std::string() : directory.substr(0, last + 1);
  std::string line = command;
  bool any = false;
  FindRecord record;
  char host[4096];
  for (bool more = dos_find_first(pattern, 0, &record, origin); more; more = dos_find_next(&record)) {
    std::string path = directory + record.name;
    if (!dos_host_path(path.c_str(), origin, host, sizeof host)) continue;
    line += " " + shell_quoted(host);
    any = true;
  }
  if (any) dos_run_command(line.c_str());
}

// Device and inode decide, so two spellings or hard links of one file match; a file that cannot be
// mapped or read by stat gives false.
bool dos_same_file(const char* a, const char* b, PathOrigin origin) {
  char host_a[4096], host_b[4096];
  struct stat first {}, second {};
  return dos_host_path(a, origin, host_a, sizeof host_a) && dos_host_path(b, origin, host_b, sizeof host_b) &&
         stat(host_a, &first) == 0 && stat(host_b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}
