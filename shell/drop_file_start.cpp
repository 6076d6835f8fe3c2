#include "shell/drop_file_start.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "call/call_state.h"
#include "call/drop_file.h"
#include "files/find_record.h"
#include "nodes/node_number.h"
#include "platform/dos.h"
#include "platform/settings.h"
#include "shell/startup_failure.h"
#include "shell/time_limit.h"

namespace {

// The names looked for in the home directory, in this order: this node's DORINFOn.DEF first,
// so that a board that writes it sees what it always saw.
struct Candidate {
  const char* format;
  DropKind kind;
};
constexpr Candidate candidates[] = {
    {"dorinfo%u.def", DropKind::Dorinfo},
    {"door32.sys", DropKind::Door32},
    {"door.sys", DropKind::DoorSys},
};

std::string home_host_path() {
  char home[256];
  if (!dos_host_path(call.home_dir, PathOrigin::Program, home, sizeof home)) copy_text(home, sizeof home, call.home_dir);
  return home;
}

// The first candidate that is there, opened in input_stream, its name in `name`. One that is
// there but can't be opened ends the start-up rather than give way to a file of another kind.
DropKind open_home_drop_file(char* name, size_t size) {
  for (const Candidate& candidate : candidates) {
    std::snprintf(name, size, candidate.format, call.node_number);
    input_stream = dos_open(name, DosOpen::ReadText, PathOrigin::Program);
    if (input_stream != nullptr) return candidate.kind;
    // Named with why the system would not open it: a file that the door's user may not read
    // calls for another fix than a missing one. The search matches names without regard to
    // case, as the open does; a directory in the name's place is found by its reason.
    if (dos_find_first(name, 0, &find_record, PathOrigin::Program) ||
        std::strcmp(dos_open_failure(), std::strerror(ENOENT)) != 0)
      fail_start("the drop file %s can't be opened in %s: %s", name, home_host_path().c_str(), dos_open_failure());
  }
  std::snprintf(name, size, candidates[0].format, call.node_number);
  fail_start("the drop file %s can't be opened in %s: %s, and there is no door32.sys or door.sys", name,
             home_host_path().c_str(), std::strerror(ENOENT));
}

DropKind open_named_drop_file(const char* path) {
  DropKind kind;
  if (!drop_kind_of_name(path, kind))
    fail_start("ZOLT_DROP_FILE: %s is named as no drop file is (DORINFOn.DEF, DOOR32.SYS or DOOR.SYS)", path);
  input_stream = dos_open_host_text(path);
  if (input_stream == nullptr) {
    if (errno == 0) fail_start("the drop file %s is no regular file", path);
    fail_start("the drop file %s can't be opened: %s", path, std::strerror(errno));
  }
  // A DORINFOn.DEF named for another node would give this node that node's caller.
  const char* slash = std::strrchr(path, '/');
  const char* digits = (slash != nullptr ? slash + 1 : path) + 7;  // past "dorinfo"
  unsigned node = 0;
  if (kind == DropKind::Dorinfo && read_node_number(digits, node) && node != call.node_number)
    fail_start("the drop file %s is node %u's, not node %u's", path, node, static_cast<unsigned>(call.node_number));
  return kind;
}

// A DOOR32.SYS says how the caller is connected; ZOLT_LINK, when set, still decides.
void take_link(const DropFields& fields, const char* name) {
  std::string origin = std::string("the drop file ") + name + " (line 2)";
  if (fields.link == DropLink::Serial) settings_take_drop_link(LinkKind::Serial, -1, origin);
  if (fields.link == DropLink::Telnet) settings_take_drop_link(LinkKind::Telnet, fields.link_handle, origin);
}

void build_status_text() {
  std::memset(call.status_text, 0, sizeof call.status_text);
  char text[160];
  int length = std::snprintf(text, sizeof text, " ZOLT v0.0 - %s(%s) Node: %u Baud: %u", call.user_name,
                             call.sysop_name, call.node_number, static_cast<unsigned>(call.baud));
  // A text longer than the row is cut to its 80 cells; the tag is written over columns 74-78 later.
  size_t cells = length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length) + 1, sizeof call.status_text);
  std::memcpy(call.status_text, text, cells);
}

}  // namespace

void read_drop_file() {
  char name[32];
  const char* shown = name;
  DropKind kind;
  if (settings.drop_file.empty()) {
    kind = open_home_drop_file(name, sizeof name);
  } else {
    shown = settings.drop_file.c_str();
    kind = open_named_drop_file(shown);
  }
  DropFields fields;
  char reason[300];
  bool read = read_drop_fields(kind, shown, fields, reason, sizeof reason);
  dos_close(input_stream);
  input_stream = nullptr;
  if (!read) fail_start("%s", reason);
  if (fields.node_given && fields.node != call.node_number)
    fail_start("the drop file %s is node %u's, not node %u's", shown, fields.node,
               static_cast<unsigned>(call.node_number));
  std::memcpy(call.sysop_name, fields.sysop_name, sizeof call.sysop_name);
  std::memcpy(call.user_name, fields.user_name, sizeof call.user_name);
  call.com_index = fields.com_index;
  call.baud = fields.baud;
  call.script_number = fields.script_number;
  call.security_level = fields.security_level;
  take_link(fields, shown);
  time_limit_start(fields.seconds_left);
  build_status_text();
}
