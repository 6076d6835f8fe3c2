#pragma once
// A second "machine" for tests of a board on several machines: the same directory seen through
// a FUSE mount (bindfs) of it, so that, as on NFS, what one side writes wakes no watch of the
// other, while locks (flock and fcntl) taken on either side reach the other. The mount is made
// in the test process's own mount namespace, which the programs it starts share; it needs root,
// /dev/fuse and bindfs: tests check available() and skip without them, except under CI, where
// a missing piece is a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class OtherMachine {
 public:
  static bool available();
  // Mounts dir at view (an empty directory, made when missing).
  OtherMachine(const std::string& dir, const std::string& view);
  ~OtherMachine();  // unmounts, so that the tree can be removed
  OtherMachine(const OtherMachine&) = delete;
  OtherMachine& operator=(const OtherMachine&) = delete;
  const std::string& view() const { return view_; }

 private:
  std::string view_;
};

// At the top of a test that needs the other machine.
#define NEED_OTHER_MACHINE()                                                              \
  do {                                                                                    \
    if (!OtherMachine::available()) {                                                     \
      if (std::getenv("CI") != nullptr) FAIL() << "no root, /dev/fuse or bindfs under CI"; \
      GTEST_SKIP() << "needs root, /dev/fuse and bindfs";                                 \
    }                                                                                     \
  } while (0)
