#include "platform/posix/home_remote.h"

#include <sys/vfs.h>

#include <cerrno>
#include <cstdlib>

// The kinds of file system whose contents other kernels change: network and cluster file
// systems, and FUSE, behind which any of them may be.
bool fs_kind_is_remote(unsigned long kind) {
  switch (kind) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFE534D42:  // SMB2
    case 0xFF534D42:  // CIFS
    case 0x00C36400:  // CephFS
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

bool home_remote_from_env(HomeRemote& mode, std::string& problem) {
  const char* value = std::getenv("ZOLT_HOME_REMOTE");
  if (value == nullptr) return true;
  std::string text = value;
  if (text == "auto")
    mode = HomeRemote::Auto;
  else if (text == "on")
    mode = HomeRemote::On;
  else if (text == "off")
    mode = HomeRemote::Off;
  else {
    problem = "must be auto, on or off";
    return false;
  }
  return true;
}

bool dir_is_remote(const char* host_dir, HomeRemote mode) {
  if (mode != HomeRemote::Auto) return mode == HomeRemote::On;
  struct statfs info {};
  int done;
  do done = statfs(host_dir, &info);
  while (done != 0 && errno == EINTR);
  return done == 0 && fs_kind_is_remote(static_cast<unsigned long>(info.f_type));
}
