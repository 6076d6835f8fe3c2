#include "nodes/node_messages.h"

#include "call/call_state.h"
#include "call/home_path.h"
#include "files/find_record.h"
#include "link/caller_link.h"
#include "nodes/message_delivery.h"
#include "nodes/message_names.h"
#include "platform/dir_watch.h"
#include "platform/dos.h"

// Several nodes may wake for the same arrival (every one, for a message to all), so a message is
// first taken: renamed, never over an existing entry, to a name that is this node's alone. Only
// one rename can move a file away from its message name, so only one node shows it. The name
// taken is the one that is read and deleted, so whatever file the rename moved is the one shown.

namespace {

// A message for this node or for all from another; its own claims arrive by its own renames.
bool concerns_this_node(const char* name) {
  unsigned from, to;
  return parse_message_name(name, from, to) && (to == call.node_number || (to == 255 && from != call.node_number));
}

// A claimed file's name and path.
struct Claim {
  char name[13];
  char path[128];
};

// Under the first slot that no shown but undeletable message holds. False when another node
// took the message first.
bool claim(const char* message_path, unsigned from, bool for_all, Claim& taken) {
  for (char slot = '0'; slot <= '9'; ++slot) {
    if (!make_claim_name(taken.name, sizeof taken.name, from, for_all, slot)) return false;
    if (held_by_undeletable(taken.name)) continue;
    return home_path(taken.path, sizeof taken.path, "%s", taken.name) &&
           dos_rename_file(message_path, taken.path, PathOrigin::Program);
  }
  return false;
}

// Messages this node had taken but not shown: left by an earlier run that ended on the way, or
// kept because a writer held the file that a rename had moved.
bool deliver_claimed() {
  bool delivered = false;
  char pattern[128], name[13];
  claim_pattern(name, sizeof name);
  if (!home_path(pattern, sizeof pattern, "%s", name)) return false;
  for (bool more = dos_find_own_first(pattern, 0, &find_record, PathOrigin::Program); more;
       more = dos_find_next(&find_record)) {
    unsigned from;
    bool for_all;
    if (!parse_claim_name(find_record.name, from, for_all) || shown_before()) continue;
    if (home_path(PathBuffer, sizeof PathBuffer, "%s", find_record.name) &&
        deliver_message(PathBuffer, find_record.name, from, for_all))
      delivered = true;
  }
  return delivered;
}

// A file that a writer still holds is not even taken: the open that shuts writers out comes
// first, and holding it keeps a writer from starting while the file is taken.
bool deliver_new() {
  bool delivered = false;
  char pattern[128];
  Claim taken;
  if (!home_path(pattern, sizeof pattern, "node*.*")) return false;
  for (bool more = dos_find_own_first(pattern, 0, &find_record, PathOrigin::Program); more;
       more = dos_find_next(&find_record)) {
    unsigned from, to;
    if (!concerns_this_node(find_record.name)) continue;
    parse_message_name(find_record.name, from, to);
    bool for_all = to == 255;
    if (!home_path(PathBuffer, sizeof PathBuffer, "%s", find_record.name)) continue;
    DosFile* held = dos_open_no_symlink(PathBuffer, DosOpen::ReadBinary, PathOrigin::Program, true);
    if (held == nullptr) continue;
    if (claim(PathBuffer, from, for_all, taken)) {
      // The rename may have moved a file put under the name since the open; if its writer holds
      // it, it goes back, or stays taken for a later poll when its name is in use again.
      if (deliver_message(taken.path, taken.name, from, for_all))
        delivered = true;
      else
        dos_rename_file(taken.path, PathBuffer, PathOrigin::Program);
    }
    dos_close(held);
  }
  return delivered;
}

// Whom a name made in the home directory concerns: the addressee of a message (every node for
// one to all), and the claimant of a claim, under whose name a writer that held a claimed file
// closes it.
int addressee_of(const char* name) {
  unsigned from, to;
  if (parse_message_name(name, from, to)) {
    if (to == 255) return dir_watch_every_node;
    return to < 255 ? static_cast<int>(to) : dir_watch_no_node;
  }
  unsigned claimant;
  return claim_owner(name, claimant) ? static_cast<int>(claimant) : dir_watch_no_node;
}

// The first look for messages searches whatever the watch says.
bool first_look = false;

}  // namespace

void start_node_messages() {
  dir_watch_start(call.home_dir, call.node_number, addressee_of);
  // What was there before the watch began is what the reading shared from here finds: what
  // arrives after it, the watch tells the first look of.
  dir_watch_changed();
  first_look = true;
  dos_share_reads_of(call.home_dir, true);
}

void node_messages_startup_done() { dos_share_reads_with_searches_only(); }

int node_messages_look_ms() { return dir_watch_look_ms(); }

bool poll_node_messages() {
  // The home directory is searched only when something arrived in it, not on every idle pass.
  bool changed = dir_watch_changed();
  bool first = first_look;
  first_look = false;
  if (!changed && !first) return false;
  // A large home directory takes a while to search: the prompt goes out first.
  send_queued_output();
  // Both searches are of the home directory, which a large board fills: one reading of it serves
  // them (at the first look, the reading that start-up made, unless something arrived since), and
  // what arrives after it is told by the watch for the next poll.
  if (changed) dos_share_reads_of(call.home_dir, false);
  bool delivered = deliver_claimed();
  delivered = deliver_new() || delivered;
  dos_end_shared_reads();
  dos_release_memory();
  return delivered;
}
