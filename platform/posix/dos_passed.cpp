#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/dos_listing.h"
#include "platform/posix/dos_tree.h"

namespace {

std::vector<std::string> host_parts(const std::string& relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    if (slash > start) parts.push_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool starts_with(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
  if (prefix.size() > path.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (path[i] != prefix[i]) return false;
  return true;
}

}  // namespace

void dos_forget_passed_names(const char* const dirs[], size_t count) {
  // Each directory passed on the way, by drive and host components below the drive's root, with
  // the names taken in it.
  std::map<std::pair<int, std::vector<std::string>>, std::vector<std::string>> passed;
  std::vector<std::pair<int, std::vector<std::string>>> given;
  for (size_t d = 0; d < count; ++d) {
    HostEntry entry;
    if (!resolve_dos_path(dirs[d], PathOrigin::Program, false, entry)) continue;
    std::vector<std::string> parts = host_parts(entry.relative());
    for (size_t i = 0; i < parts.size(); ++i)
      passed[{entry.drive, std::vector<std::string>(parts.begin(), parts.begin() + static_cast<long>(i))}]
          .push_back(parts[i]);
    given.emplace_back(entry.drive, std::move(parts));
  }
  for (const auto& [where, names] : passed) {
    bool inside = false;
    for (const auto& [drive, parts] : given) inside = inside || (drive == where.first && starts_with(where.second, parts));
    if (inside) continue;
    std::string relative;
    for (const std::string& part : where.second) relative += (relative.empty() ? "" : "/") + part;
    const DriveRoot& root = dos.drives[where.first];
    keep_short_names_of(root.fd, root.resolve, relative, names);
  }
}
