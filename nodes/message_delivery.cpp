#include "nodes/message_delivery.h"

#include <cstdint>
#include <cstring>

#include "call/call_state.h"
#include "files/find_record.h"
#include "link/caller_link.h"
#include "link/text_output.h"
#include "platform/dos.h"

namespace {

// A message whose file could not be deleted, so that it is not shown again at every poll.
struct Undeletable {
  char name[13];
  uint16_t time, date;
  uint32_t size;
};
Undeletable undeletable[16];
unsigned undeletable_count, next_slot;

void remember_undeletable(const char* name) {
  Undeletable& u = undeletable[next_slot];
  next_slot = (next_slot + 1) % 16;
  if (undeletable_count < 16) ++undeletable_count;
  std::memset(u.name, 0, sizeof u.name);
  std::strncpy(u.name, name, sizeof u.name - 1);
  upper_case(u.name);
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

bool deliver_message(const char* path, const char* name, unsigned from, bool for_all) {
  DosFile* file = dos_open_no_symlink(path, DosOpen::ReadBinary, PathOrigin::Program, true);
  if (file == nullptr) return false;
  if (for_all)
    send_formatted("\r\nIncoming message from node %u to all\r\n", from);
  else
    send_formatted("\r\nIncoming message from node %u\r\n", from);
  send_body(file);
  dos_close(file);
  // The file goes only once its text has left the node: a node that dies before that leaves the
  // file, and shows it at its next run, rather than losing a message it never sent.
  send_all_queued();
  if (!dos_delete_file(path, PathOrigin::Program)) remember_undeletable(name);
  return true;
}

bool shown_before() {
  for (unsigned i = 0; i < undeletable_count; ++i) {
    const Undeletable& u = undeletable[i];
    if (std::strcmp(u.name, find_record.name) == 0 && u.time == find_record.time && u.date == find_record.date &&
        u.size == find_record.size)
      return true;
  }
  return false;
}

bool held_by_undeletable(const char* name) {
  char shown[13] = {};
  std::strncpy(shown, name, sizeof shown - 1);
  upper_case(shown);
  for (unsigned i = 0; i < undeletable_count; ++i)
    if (std::strcmp(undeletable[i].name, shown) == 0) return true;
  return false;
}
