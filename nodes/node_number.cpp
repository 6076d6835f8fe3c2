#include "nodes/node_number.h"

bool read_node_number(const char*& p, unsigned& value) {
  if (*p < '0' || *p > '9') return false;
  value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 99999) value = 99999;
  }
  return true;
}
