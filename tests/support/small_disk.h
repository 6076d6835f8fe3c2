#pragma once
// A full disk for tests: a small tmpfs mounted over a directory, in a mount namespace of the
// test process's own (made at the first mount), so that only it and the programs it starts
// see it. Mounting needs root: tests check available() and skip without it.
#include <string>

class SmallDisk {
 public:
  static bool available();
  // Mounts `bytes` of tmpfs over dir (whose contents are hidden until the unmount).
  SmallDisk(const std::string& dir, unsigned bytes = 64 * 1024);
  ~SmallDisk();  // unmounts, so that the tree can be removed
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Takes every free byte with the file `name` in the disk's directory, which release() gives back.
  void fill(const std::string& name = ".filler");
  void release(const std::string& name = ".filler");

 private:
  std::string dir_;
};
