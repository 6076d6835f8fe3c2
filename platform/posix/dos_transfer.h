#pragma once
// The directory of links that a transfer command is handed its files in.
#include <string>

// Removes it, with its links, when a command is being handed files; both exits call it, since
// carrier loss ends the program while the command still runs. It frees nothing, so that an exit
// from a signal handler may call it.
void dos_transfer_cleanup();

// Where programs' temporary files go: $TMPDIR when it is an absolute path, else /tmp.
std::string program_temporary_dir();
