#include "nodes/message_names.h"

#include <cstdio>
#include <cstring>

#include "call/call_state.h"
#include "nodes/node_number.h"

bool parse_message_name(const char* name, unsigned& from, unsigned& to) {
  if (std::strncmp(name, "NODE", 4) != 0) return false;
  const char* p = name + 4;
  if (!read_node_number(p, from) || *p++ != '.') return false;
  return read_node_number(p, to) && *p == '\0';
}

bool make_claim_name(char* out, size_t size, unsigned from, bool for_all, char slot) {
  int length = std::snprintf(out, size, "zt%c%04u%c.%03u", for_all ? 'a' : 'd', from, slot, call.node_number);
  return length == 12 && static_cast<size_t>(length) < size;
}

// "ZT", "A" or "D", five digits (the sender and the slot), "." and the claimant in three.
bool claim_owner(const char* name, unsigned& node) {
  if (std::strlen(name) != 12 || std::strncmp(name, "ZT", 2) != 0 || (name[2] != 'A' && name[2] != 'D') ||
      name[8] != '.')
    return false;
  for (int i = 3; i < 12; ++i)
    if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
  node = static_cast<unsigned>((name[9] - '0') * 100 + (name[10] - '0') * 10 + (name[11] - '0'));
  return true;
}

bool parse_claim_name(const char* name, unsigned& from, bool& for_all) {
  unsigned owner;
  if (!claim_owner(name, owner) || owner != call.node_number) return false;
  from = 0;
  for (int i = 3; i < 7; ++i) from = from * 10 + static_cast<unsigned>(name[i] - '0');
  for_all = name[2] == 'A';
  return true;
}

void claim_pattern(char* out, size_t size) { std::snprintf(out, size, "zt*.%03u", call.node_number); }
