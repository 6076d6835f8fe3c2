#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/settings.h"

// The drive whose host directory is the longest prefix of the path wins, so a drive mapped
// inside another drive's tree is reached by its own letter.
bool dos_path_from_host(const char* host_path, char* out, size_t size) {
  std::string path = host_path;
  if (path.empty() || path[0] != '/') return false;
  int best = -1;
  size_t best_length = 0;
  for (int drive = 0; drive < 26; ++drive) {
    const std::string& root = settings.drive_host[drive];
    if (root.empty()) continue;
    bool inside = root == "/" || path == root || (path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
    if (inside && (best < 0 || root.size() > best_length)) best = drive, best_length = root.size();
  }
  if (best < 0) return false;
  std::string rest = settings.drive_host[best] == "/" ? path : path.substr(best_length);
  std::string dos = std::string(1, static_cast<char>('A' + best)) + ":\\";
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '/') {
      if (!dos.empty() && dos.back() != '\\') dos += '\\';
      continue;
    }
    dos += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (dos.size() > 3 && dos.back() == '\\') dos.pop_back();
  if (dos.size() + 1 > size) return false;
  std::memcpy(out, dos.c_str(), dos.size() + 1);
  return true;
}
