#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/dos_tree.h"

// The drive whose host directory is the longest prefix of the path wins, so a drive mapped
// inside another drive's tree is reached by its own letter. Each component is shown under the
// name that listings show it by, so the result compares equal to get-current-directory's text.
bool dos_path_from_host(const char* host_path, char* out, size_t size) {
  std::string path = host_path;
  if (path.empty() || path[0] != '/') return false;
  int best = -1;
  size_t best_length = 0;
  for (int drive = 0; drive < 26; ++drive) {
    const std::string& root = dos.drives[drive].host;
    if (dos.drives[drive].fd < 0 || root.empty()) continue;
    bool inside = root == "/" || path == root || (path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
    if (inside && (best < 0 || root.size() > best_length)) best = drive, best_length = root.size();
  }
  if (best < 0) return false;
  std::string rest = dos.drives[best].host == "/" ? path : path.substr(best_length);
  std::vector<std::string> shown;
  std::string relative;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    std::vector<NamedEntry> entries;
    std::string name = upper_ascii(part);
    if (read_directory(dos.drives[best].fd, dos.drives[best].resolve, relative, entries))
      for (const NamedEntry& entry : entries)
        if (entry.host == part) name = entry.shown;
    shown.push_back(name);
    relative = join_host(relative, part);
  }
  std::string text = dos_path_text(best, shown);
  if (text.size() + 1 > size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}
