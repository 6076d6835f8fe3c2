// When a directory's status proves that it still holds what was read from it before.
#include <gtest/gtest.h>

#include <functional>

#include "platform/posix/dir_times.h"

namespace {

timespec at(long long ns) { return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}; }

struct Case {
  const char* what;
  bool fine;
  long long changed_ns_before;  // the directory's last change, this long before its status was taken
  std::function<void(struct stat&)> since;  // what happened to it afterwards
  bool unchanged;
};

TEST(DirectoryTimes, OnlyAStatusThatCannotHideAChangeProvesTheDirectoryUnchanged) {
  const long long taken = 1700000000LL * 1000000000 + 500000000;
  auto none = [](struct stat&) {};
  const Case cases[] = {
      {"fine times, settled", true, 1000000000, none, true},
      {"fine times, changed a microsecond before", true, 1000, none, false},
      {"whole seconds, changed in the same second", false, 400000000, none, false},
      {"whole seconds, changed two seconds before", false, 2000000000, none, true},
      {"a change since: another ctime", true, 1000000000, [](struct stat& s) { s.st_ctim.tv_nsec += 1; }, false},
      {"a change since: another mtime", true, 1000000000, [](struct stat& s) { s.st_mtim.tv_sec += 1; }, false},
      {"another directory in its place", true, 1000000000, [](struct stat& s) { s.st_ino += 1; }, false},
      {"another size", true, 1000000000, [](struct stat& s) { s.st_size += 4096; }, false},
      {"another link count", true, 1000000000, [](struct stat& s) { s.st_nlink += 1; }, false},
  };
  for (const Case& c : cases) {
    DirectorySeen before;
    before.fine = c.fine;
    before.taken = at(taken);
    long long changed = taken - c.changed_ns_before;
    // A file system of whole seconds shows none of the nanoseconds.
    if (!c.fine) changed -= changed % 1000000000;
    before.seen.st_ino = 12;
    before.seen.st_nlink = 2;
    before.seen.st_size = 4096;
    before.seen.st_ctim = before.seen.st_mtim = at(changed);
    struct stat now = before.seen;
    c.since(now);
    EXPECT_EQ(directory_unchanged(before, now), c.unchanged) << c.what;
  }
}

}  // namespace
