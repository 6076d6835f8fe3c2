#pragma once
// The BBS drop files that the program starts from (DORINFOn.DEF, DOOR32.SYS, DOOR.SYS), each
// read by a reader of its own into the one record of the fields that the program uses.
#include <cstddef>
#include <cstdint>

enum class DropKind : uint8_t { Dorinfo, Door32, DoorSys };

// How the drop file says the caller is connected; only DOOR32.SYS says it.
enum class DropLink : uint8_t { Unsaid, Local, Serial, Telnet };

struct DropFields {
  char board[128];  // what WHO shows first: DORINFOn.DEF's line 1, DOOR32.SYS's BBS name
  char sysop_name[40];
  char user_name[40];
  uint8_t com_index;
  uint32_t baud;  // 0: a local call
  uint16_t script_number;
  uint16_t security_level;
  bool node_given;  // DOOR32.SYS and DOOR.SYS name the node in the file
  unsigned node;
  uint32_t seconds_left;  // the caller's time left; 0 when the file gives none
  DropLink link;
  int link_handle;  // the inherited socket of a telnet call
};

// The kind that a file's name says, letter case ignored: dorinfo*.def, door32.sys or door.sys.
// False for any other name. The name may be a path: only its last part counts.
bool drop_kind_of_name(const char* name, DropKind& kind);

// Reads the drop file open in input_stream as a file of that kind; input_stream is left open.
// False, with a one-line reason naming the file by `name`, when a line that the program reads
// is longer than a field holds, a line that it needs is missing, or the content is not of that
// kind. A DORINFOn.DEF is any text: its missing lines read as empty.
bool read_drop_fields(DropKind kind, const char* name, DropFields& fields, char* reason, size_t reason_size);
