#include <cstring>

#include "call/call_state.h"
#include "files/below_start.h"
#include "files/listing.h"

namespace {

// Room for a start directory, a current directory and a typed text of 127 characters each.
constexpr size_t work_size = 3 * 128 + 4;

struct WorkPath {
  char text[work_size];
  size_t length;
  bool overflow;  // something did not fit: the path must not be used
};

void append(WorkPath& path, const char* text, size_t length) {
  if (path.length + length >= work_size) {
    path.overflow = true;
    length = work_size - 1 - path.length;
  }
  std::memcpy(path.text + path.length, text, length);
  path.length += length;
  path.text[path.length] = '\0';
}

void append(WorkPath& path, const char* text) { append(path, text, std::strlen(text)); }

size_t component_count(const char* start, size_t length) {
  size_t count = 0;
  for (size_t i = 0; i < length; ++i)
    if (start[i] == '\\' && i + 1 < length && start[i + 1] != '\\') ++count;
  return count;
}

// Drops "." and empty components and lets each ".." take back the component before it, never
// one of the first `kept` (the start directory's own). A trailing backslash stays.
void fold_dots(WorkPath& path, size_t kept) {
  size_t ends[work_size / 2];  // where each kept component ends in the output
  size_t depth = 0;
  bool trailing = path.length > 1 && path.text[path.length - 1] == '\\';
  WorkPath out{"", 0, path.overflow};
  const char* p = path.text;
  while (*p != '\0') {
    while (*p == '\\') ++p;
    const char* end = p;
    while (*end != '\0' && *end != '\\') ++end;
    size_t length = static_cast<size_t>(end - p);
    if (length == 0 || (length == 1 && p[0] == '.')) {
      // nothing to keep
    } else if (length == 2 && p[0] == '.' && p[1] == '.') {
      if (depth > kept) {
        --depth;
        out.length = depth == 0 ? 0 : ends[depth - 1];
      }
    } else {
      append(out, "\\");
      append(out, p, length);
      ends[depth++] = out.length;
    }
    p = end;
  }
  if (out.length == 0 || trailing) append(out, "\\");
  out.text[out.length] = '\0';
  path = out;
}

}  // namespace

void resolve_path(const char* text, char* out, size_t size) {
  WorkPath path{"", 0, false};
  text = without_drive(text);
  if (*text != '\\') {
    const char* current = without_drive(call.current_dir);
    append(path, current);
    if (path.length == 0 || path.text[path.length - 1] != '\\') append(path, "\\");
  }
  append(path, text);
  if (!call.sysop_mode) {
    size_t start_length;
    const char* start = start_path(&start_length);
    if (below_start_path(path.text) == nullptr) {
      WorkPath joined{"", 0, path.overflow};
      append(joined, start, start_length);
      append(joined, path.text, path.length);
      path = joined;
    }
    fold_dots(path, component_count(start, start_length));
  }
  if (path.overflow || path.length >= size) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out, path.text, path.length + 1);
}

const char* resolve_path(const char* text) {
  static char resolved[128];
  resolve_path(text, resolved, sizeof resolved);
  return resolved;
}
