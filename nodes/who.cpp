#include "nodes/who.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "call/call_state.h"
#include "call/drop_file.h"
#include "call/home_path.h"
#include "files/find_record.h"
#include "link/text_output.h"
#include "nodes/node_number.h"
#include "platform/dos.h"

namespace {

struct DropFile {
  unsigned node;
  char name[13];  // as the search shows it, which opens it
  bool dorinfo;   // else a DOOR32.SYS or DOOR.SYS, read when found: the node is in the file
  char board[81], sysop[81];
};

// "dorinfo*.def" on the whole host name (upper-cased here), so that a drop file whose name is
// longer than 8.3 (node 10 and up) is found although the search shows it under a short name.
bool is_drop_file_name(char* name, unsigned& node) {
  upper_case(name);
  size_t length = std::strlen(name);
  if (length < 11 || std::strncmp(name, "DORINFO", 7) != 0 || std::strcmp(name + length - 4, ".DEF") != 0)
    return false;
  const char* digits = name + 7;
  if (!read_node_number(digits, node)) node = 0;
  return true;
}

// A DOOR32.SYS or DOOR.SYS that a host put in the home directory: its node, the BBS's name
// and the sysop's as the node's own start-up reads them (node 0 when the file names none, as
// for a DORINFO.DEF). False when it can't be read so.
bool read_door_file(DropKind kind, DropFile& drop) {
  if (!home_path(PathBuffer, sizeof PathBuffer, "%s", find_record.name)) return false;
  input_stream = dos_open(PathBuffer, DosOpen::ReadText, PathOrigin::Program, true);
  if (input_stream == nullptr) return false;
  DropFields fields;
  char reason[200];
  bool read = read_drop_fields(kind, find_record.name, fields, reason, sizeof reason);
  dos_close(input_stream);
  input_stream = nullptr;
  drop.node = fields.node_given ? fields.node : 0;
  copy_text(drop.board, sizeof drop.board, fields.board);
  copy_text(drop.sysop, sizeof drop.sysop, fields.sysop_name);
  return read;
}

// Every drop file in the home directory, by node number and, for one number, in search order.
std::vector<DropFile> find_drop_files() {
  std::vector<DropFile> found;
  if (!home_path(PathBuffer, sizeof PathBuffer, "*.*")) return found;
  char long_name[256];
  for (bool more = dos_find_first(PathBuffer, 0, &find_record, PathOrigin::Program); more;
       more = dos_find_next(&find_record)) {
    DropFile drop{};
    DropKind kind;
    if (!dos_found_long_name(&find_record, long_name, sizeof long_name)) continue;
    if (is_drop_file_name(long_name, drop.node))
      drop.dorinfo = true;
    else if (!drop_kind_of_name(long_name, kind) || !read_door_file(kind, drop))
      continue;
    std::memcpy(drop.name, find_record.name, sizeof drop.name);
    found.push_back(drop);
  }
  std::stable_sort(found.begin(), found.end(), [](const DropFile& a, const DropFile& b) { return a.node < b.node; });
  return found;
}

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

void list_nodes() {
  unsigned count = 0;
  for (const DropFile& drop : find_drop_files()) {
    if (!drop.dorinfo) {
      send_formatted("\r\nNode: %3u - %s - %s", drop.node, drop.board, drop.sysop);
      ++count;
      continue;
    }
    if (!home_path(PathBuffer, sizeof PathBuffer, "%s", drop.name) || !read_drop_head(PathBuffer)) continue;
    join_sysop_lines();
    if (char* end = std::strchr(LineBuffer, '\n')) *end = '\0';
    send_formatted("\r\nNode: %3u - %s - %s", drop.node, LineBuffer, PathBuffer);
    ++count;
  }
  send_formatted("\r\n Found %u active node(s)\r\n", count);
}
