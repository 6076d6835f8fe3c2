#include <cstring>
#include <string>

#include "shell/startup.h"

namespace {

std::string password;

// Anyone on the host can read the arguments in the process list: the sysop password is blanked
// there before anything else runs, and the program reads its own copy.
void hide_password(int argc, char** argv) {
  if (argc < 3) return;
  password = argv[2];
  std::memset(argv[2], 'x', password.size());
  argv[2] = password.data();
}

}  // namespace

int main(int argc, char** argv) {
  hide_password(argc, argv);
  return start_call(argc, argv);
}
