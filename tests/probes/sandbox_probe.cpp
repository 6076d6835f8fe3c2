// A door that tries what a confined program must not do, one line per try: "try ok" or the
// error's name.
//   sandbox_probe SOCKET PID READ_FILE WRITE_FILE NEW_SOCKET
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void report(const char* what, bool ok) {
  int error = errno;
  const char* name = error == EACCES ? "EACCES" : error == EPERM ? "EPERM" : std::strerror(error);
  std::printf("%s %s\n", what, ok ? "ok" : name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[1]);
  int spy = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  report("connect", connect(spy, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  pid_t node = static_cast<pid_t>(std::atoi(argv[2]));
  report("kill", kill(node, 0) == 0);
  // Seized, not attached: the node is not stopped, and our exit lets it go.
  report("ptrace", ptrace(PTRACE_SEIZE, node, nullptr, nullptr) == 0);
  report("read", open(argv[3], O_RDONLY) >= 0);
  report("write", open(argv[4], O_WRONLY | O_CREAT, 0644) >= 0);
  // A socket of its own where zolt-spy would take it for a node's.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[5]);
  int planted = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  report("bind", bind(planted, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  return 0;
}
