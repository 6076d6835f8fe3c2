// resolve_path on a caller's typed text. Outside sysop mode whatever it gives must lie inside the
// start directory: the start directory itself or below it, with no "." or ".." left to climb.
//
// Input: a flag byte, then the start directory's components, the current directory's and the
// typed text, separated by NUL bytes. Directories are built the way the DOS layer reports them
// (drive, colon, backslash-separated names, no empty, "." or ".." component), because the start
// and current directories only ever come from there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "call/call_state.h"
#include "files/listing.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  std::string next() {
    std::string part;
    while (size > 0) {
      uint8_t b = *data++;
      --size;
      if (b == 0) break;
      part += static_cast<char>(b);
    }
    return part;
  }
};

// "C:" and the components of raw, where any of '\', '/' and ':' separates.
std::string directory_from(const std::string& raw) {
  std::string dir = "C:";
  std::string name;
  auto flush = [&] {
    if (!name.empty() && name != "." && name != "..") dir += "\\" + name;
    name.clear();
  };
  for (char c : raw) {
    if (c == '\\' || c == '/' || c == ':')
      flush();
    else
      name += c;
  }
  flush();
  if (dir == "C:") dir += "\\";
  return dir;
}

void set_field(char* field, const std::string& text) {
  size_t length = text.size() < 127 ? text.size() : 127;
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

bool inside(const char* resolved, const char* start) {
  const char* colon = std::strrchr(start, ':');
  if (colon != nullptr) start = colon + 1;
  size_t length = std::strlen(start);
  if (length > 0 && start[length - 1] == '\\') --length;
  if (std::strncmp(resolved, start, length) != 0) return false;
  if (resolved[length] != '\0' && resolved[length] != '\\') return false;
  for (const char* p = resolved; *p != '\0';) {
    while (*p == '\\') ++p;
    const char* end = p;
    while (*end != '\0' && *end != '\\') ++end;
    size_t n = static_cast<size_t>(end - p);
    if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return false;
    p = end;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  Reader in{data + 1, size - 1};
  std::string start = directory_from(in.next());
  std::string current = directory_from(in.next());
  // Most of the time the caller stands inside the start directory, as the shell keeps it.
  if (flags & 2) current = directory_from(start.substr(2) + "\\" + current.substr(2));
  std::string text = in.next();
  if (start.size() > 127 || current.size() > 127) return -1;
  set_field(call.start_dir, start);
  set_field(call.current_dir, current);
  call.sysop_mode = flags & 1;

  const char* resolved = resolve_path(text.substr(0, 127).c_str());
  size_t length = std::strlen(resolved);
  if (length > 127) abort();
  if (!call.sysop_mode && length > 0 && !inside(resolved, call.start_dir)) abort();
  return 0;
}
