#include "other_machine.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "small_disk.h"

namespace {

bool bindfs_found() { return std::system("command -v bindfs >/dev/null 2>&1") == 0; }

}  // namespace

bool OtherMachine::available() {
  return SmallDisk::available() && access("/dev/fuse", R_OK | W_OK) == 0 && bindfs_found();
}

OtherMachine::OtherMachine(const std::string& dir, const std::string& view) : view_(view) {
  if (!SmallDisk::available()) throw std::runtime_error("no mount namespace of our own");
  mkdir(view.c_str(), 0755);
  // Several threads, or a lock that waits would stop every other request of the mount; lock
  // forwarding, so that the other side's locks are the same locks.
  pid_t child = fork();
  if (child == 0) {
    execlp("bindfs", "bindfs", "--multithreaded", "--enable-lock-forwarding", "-o", "dev,suid", dir.c_str(),
           view.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("bindfs could not mount " + dir + " at " + view);
  struct statfs info {};
  if (statfs(view.c_str(), &info) != 0 || info.f_type != 0x65735546)
    throw std::runtime_error(view + " is not a FUSE mount after bindfs");
}

OtherMachine::~OtherMachine() { umount2(view_.c_str(), MNT_DETACH); }
