// The reader of the machine records that nodes of a shared home directory keep
// (HOME/.zolt-machine.N): anyone who can write the home directory may plant one, and what it
// names goes into the command that zolt-spy and the wall tell the sysop to run. A record taken
// must name a machine by the rules, an absolute home and a caller without control bytes, and
// read back as itself once written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/posix/node_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  NodeRecord record;
  if (!node_record_parse(text, record)) return 0;
  if (!is_machine_name(record.machine) || record.home.empty() || record.home[0] != '/') abort();
  for (const std::string* field : {&record.machine, &record.home, &record.caller})
    for (unsigned char c : *field)
      if (c < 0x20 || c == 0x7F) abort();
  NodeRecord again;
  if (!node_record_parse(node_record_text(record), again) || again.machine != record.machine ||
      again.home != record.home || again.caller != record.caller)
    abort();
  return 0;
}
