#include "nodes/who.h"

#include <cstdio>
#include <cstring>

#include "link/text_output.h"
#include "platform/dos.h"
#include "shell/call_state.h"

namespace {

// The first 100 bytes of the drop file into LineBuffer; false when it can't be opened.
bool read_drop_head(const char* path) {
  DosFile* file = dos_open(path, DosOpen::ReadText, PathOrigin::Program, true);
  if (file == nullptr) return false;
  size_t kept = dos_read(file, LineBuffer, 100);
  LineBuffer[kept] = '\0';
  // The handle is gone after one close whatever it reports, so it is never closed twice.
  dos_close(file);
  return true;
}

// Lines 2 and 3 joined by a blank, at most 80 bytes of them; a missing line shows as empty.
void join_sysop_lines() {
  const char* second = std::strchr(LineBuffer, '\n');
  PathBuffer[0] = '\0';
  if (second == nullptr) return;
  std::snprintf(PathBuffer, 81, "%s", second + 1);
  if (char* first_end = std::strchr(PathBuffer, '\n')) {
    *first_end = ' ';
    if (char* second_end = std::strchr(first_end, '\n')) *second_end = '\0';
  }
}

}  // namespace

// A drop file's name for node 10 and up is longer than 8.3, so a directory search by the DOS
// pattern would show it under a generated short name and lose the node; every name the
// drop-file reader can open is probed instead, "dorinfo.def" (node 0) first.
void list_nodes() {
  unsigned count = 0;
  for (int node = -1; node <= 255; ++node) {
    int length = node < 0 ? std::snprintf(PathBuffer, sizeof PathBuffer, "%s\\dorinfo.def", call.home_dir)
                          : std::snprintf(PathBuffer, sizeof PathBuffer, "%s\\dorinfo%d.def", call.home_dir, node);
    if (length >= static_cast<int>(sizeof PathBuffer) || !read_drop_head(PathBuffer)) continue;
    join_sysop_lines();
    if (char* end = std::strchr(LineBuffer, '\n')) *end = '\0';
    send_formatted("\r\nNode: %3u - %s - %s", node < 0 ? 0u : static_cast<unsigned>(node), LineBuffer, PathBuffer);
    ++count;
  }
  send_formatted("\r\n Found %u active node(s)\r\n", count);
}
