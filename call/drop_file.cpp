#include "call/drop_file.h"

#include <cstring>

#include "call/call_state.h"
#include "call/drop_lines.h"
#include "call/field_reader.h"

namespace {

// Letter case ignored: the whole name is the word.
bool is_name(const char* name, const char* word) { return std::strlen(name) == std::strlen(word) && match_keyword(word, name); }

}  // namespace

bool drop_kind_of_name(const char* name, DropKind& kind) {
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  if (const char* backslash = std::strrchr(name, '\\')) name = backslash + 1;
  size_t length = std::strlen(name);
  if (length >= 11 && match_keyword("DORINFO", name) && is_name(name + length - 4, ".DEF")) {
    kind = DropKind::Dorinfo;
    return true;
  }
  if (is_name(name, "DOOR32.SYS")) {
    kind = DropKind::Door32;
    return true;
  }
  if (is_name(name, "DOOR.SYS")) {
    kind = DropKind::DoorSys;
    return true;
  }
  return false;
}

bool read_drop_fields(DropKind kind, const char* name, DropFields& fields, char* reason, size_t reason_size) {
  fields = DropFields{};
  DropLines lines{name, reason, reason_size};
  switch (kind) {
    case DropKind::Dorinfo:
      return read_dorinfo_fields(lines, fields);
    case DropKind::Door32:
      return read_door32_fields(lines, fields);
    case DropKind::DoorSys:
      return read_door_sys_fields(lines, fields);
  }
  return false;
}
