// What the DOS services cost over the host calls beneath them, each against a baseline in the
// same run: opening and closing a file three directories down (DOS path, case-folded, confined)
// against open() of its host path; and a find-first/find-next sweep over a directory against
// readdir() with an lstat() per entry. Directories of 10, 1,000 and 10,000 entries, first just
// after they were written (every lookup reads the directory again), then once they have been
// left alone for two seconds (lookups use the listing kept from before).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Step>
double per_call(int rounds, Step step) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) step();
  return seconds_since(start) / rounds;
}

}  // namespace

int main() {
  char templ[] = "/tmp/zolt-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  std::string root = templ;
  std::printf("%-40s %12s %12s %8s\n", "operation", "DOS (us)", "host (us)", "ratio");
  for (int entries : {10, 1000, 10000}) {
    std::string dir = root + "/n" + std::to_string(entries) + "/bbs/files/area";
    fs::create_directories(dir);
    for (int i = 0; i < entries; ++i) std::ofstream(dir + "/file" + std::to_string(i) + ".zip") << "x";
    std::ofstream(dir + "/files.bbs") << "FILE1.ZIP a file\r\n";
  }
  for (const char* state : {"fresh", "settled"}) {
    if (std::string(state) == "settled") sleep(2);
    for (int entries : {10, 1000, 10000}) {
      std::string dir = root + "/n" + std::to_string(entries) + "/bbs/files/area";
      std::string label = std::string(state) + ", " + std::to_string(entries) + " entries";
      for (auto& host : settings.drive_host) host.clear();
      settings.drive_host[2] = root + "/n" + std::to_string(entries);
      if (chdir(settings.drive_host[2].c_str()) != 0) return 1;
      char error[256];
      if (!dos_start(error, sizeof error)) {
        std::fprintf(stderr, "%s\n", error);
        return 1;
      }
      dos_set_caller_root("C:\\BBS");
      int rounds = entries >= 10000 ? 50 : 500;
      double dos_open_s = per_call(rounds, [] {
        dos_close(dos_open("C:\\BBS\\FILES\\AREA\\FILES.BBS", DosOpen::ReadText, PathOrigin::Caller));
      });
      std::string host = dir + "/files.bbs";
      double host_open_s = per_call(rounds, [&] { close(open(host.c_str(), O_RDONLY | O_CLOEXEC)); });
      std::printf("%-40s %12.1f %12.1f %8.1f\n", ("open, " + label).c_str(),
                  dos_open_s * 1e6, host_open_s * 1e6, dos_open_s / host_open_s);
      int sweeps = entries >= 10000 ? 5 : 50;
      double dos_find_s = per_call(sweeps, [] {
        FindRecord record{};
        for (bool more = dos_find_first("C:\\BBS\\FILES\\AREA\\*.*", 0x31, &record, PathOrigin::Caller); more;
             more = dos_find_next(&record)) {
        }
      });
      double host_find_s = per_call(sweeps, [&] {
        DIR* d = opendir(dir.c_str());
        struct stat info {};
        while (dirent* e = readdir(d)) fstatat(dirfd(d), e->d_name, &info, AT_SYMLINK_NOFOLLOW);
        closedir(d);
      });
      std::printf("%-40s %12.1f %12.1f %8.1f\n", ("find sweep, " + label).c_str(),
                  dos_find_s * 1e6, host_find_s * 1e6, dos_find_s / host_find_s);
      dos_set_caller_root(nullptr);
    }
  }
  if (chdir("/") != 0) return 1;
  fs::remove_all(root);
  return 0;
}
