#include "platform/posix/dos_below.h"

#include "platform/posix/dos_names.h"

bool host_path_below(const std::string& path, const std::string& dir, std::string& rest) {
  if (dir == "/") {
    rest = path.substr(1);
    return true;
  }
  if (path.compare(0, dir.size(), dir) != 0) return false;
  if (path.size() == dir.size()) {
    rest.clear();
    return true;
  }
  if (path[dir.size()] != '/') return false;
  rest = path.substr(dir.size() + 1);
  return true;
}

bool link_target_below(const std::string& target, const std::string& base, std::string& rest) {
  return !base.empty() && base != "/" && host_path_below(target, base, rest);
}

bool below_caller_root(int drive, const std::vector<std::string>& parts, const CallerRoot& root) {
  if (drive != root.drive || parts.size() < root.shown.size()) return false;
  for (size_t i = 0; i < root.shown.size(); ++i)
    if (!equal_ignoring_case(parts[i], root.shown[i]) && parts[i] != root.host[i]) return false;
  return true;
}
