#include "nodes/node_messages.h"

#include <cstdio>
#include <cstring>

#include "link/text_output.h"
#include "platform/dir_watch.h"
#include "files/find_record.h"
#include "platform/dos.h"
#include "shell/call_state.h"

namespace {

// A message whose file could not be deleted, so that it is not shown again at every poll.
struct Undeletable {
  char name[13];
  uint16_t time, date;
  uint32_t size;
};
Undeletable undeletable[16];
unsigned undeletable_count, next_slot;

bool read_number(const char*& p, unsigned& value) {
  if (*p < '0' || *p > '9') return false;
  value = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (value < 100000) value = value * 10 + static_cast<unsigned>(*p - '0');
  return true;
}

// "NODE<from>.<to>" with one or more digits on each side; anything else is not a message.
bool parse_name(const char* name, unsigned& from, unsigned& to) {
  if (std::strncmp(name, "NODE", 4) != 0) return false;
  const char* p = name + 4;
  if (!read_number(p, from) || *p++ != '.') return false;
  return read_number(p, to) && *p == '\0';
}

bool seen_before() {
  for (unsigned i = 0; i < undeletable_count; ++i) {
    const Undeletable& u = undeletable[i];
    if (std::strcmp(u.name, find_record.name) == 0 && u.time == find_record.time && u.date == find_record.date &&
        u.size == find_record.size)
      return true;
  }
  return false;
}

void remember_undeletable() {
  Undeletable& u = undeletable[next_slot];
  next_slot = (next_slot + 1) % 16;
  if (undeletable_count < 16) ++undeletable_count;
  std::memcpy(u.name, find_record.name, sizeof u.name);
  u.time = find_record.time;
  u.date = find_record.date;
  u.size = find_record.size;
}

// The whole body reaches the caller, in pieces of what LineBuffer holds, up to its first NUL.
void send_body(DosFile* file) {
  for (;;) {
    size_t got = dos_read(file, LineBuffer, sizeof LineBuffer - 1);
    LineBuffer[got] = '\0';
    send_text(LineBuffer);
    if (got < sizeof LineBuffer - 1 || std::strlen(LineBuffer) < got) return;
  }
}

}  // namespace

void start_node_messages() { dir_watch_start(call.home_dir); }

bool poll_node_messages() {
  // The home directory is searched only when something arrived in it, not on every idle pass.
  if (!dir_watch_changed()) return false;
  bool delivered = false;
  char pattern[128];
  if (std::snprintf(pattern, sizeof pattern, "%s\\node*.*", call.home_dir) >= static_cast<int>(sizeof pattern))
    return false;
  for (bool more = dos_find_first(pattern, 0, &find_record, PathOrigin::Program); more; more = dos_find_next(&find_record)) {
    unsigned from, to;
    if (!parse_name(find_record.name, from, to)) continue;
    bool for_all = to == 255;
    if (!(to == call.node_number || (for_all && from != call.node_number))) continue;
    if (seen_before()) continue;
    if (std::snprintf(PathBuffer, sizeof PathBuffer, "%s\\%s", call.home_dir, find_record.name) >=
        static_cast<int>(sizeof PathBuffer))
      continue;
    DosFile* file = dos_open(PathBuffer, DosOpen::ReadBinary, PathOrigin::Program, true);
    if (file == nullptr) continue;
    if (for_all)
      send_formatted("\r\nIncoming message from node %u to all\r\n", from);
    else
      send_formatted("\r\nIncoming message from node %u\r\n", from);
    send_body(file);
    dos_close(file);
    if (!dos_delete_file(PathBuffer, PathOrigin::Program)) remember_undeletable();
    delivered = true;
  }
  return delivered;
}
