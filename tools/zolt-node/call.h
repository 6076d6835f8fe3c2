#pragma once
// One call: zolt on the connection, for as long as it runs.
#include <sys/types.h>

#include <string>

#include "node_lock.h"
#include "node_options.h"

// The address of the peer on standard input when it is a network socket, else empty.
std::string peer_address();
// The same with its port ("192.0.2.7:53422", "[2001:db8::7]:53422"), or "local" when standard
// input is no network socket: what names a call in zolt-node's own lines.
std::string peer_endpoint();
// telnet for a socket, raw bytes for anything else (a terminal, a pipe), unless told.
const char* link_setting(LinkChoice choice);

// A TCP connection sends each write at once: zolt writes what the caller is to see whole, and a
// last small piece held back until the caller's delayed acknowledgement came would show the
// prompt tens of milliseconds late.
void send_without_delay();

// Runs zolt in the home directory on standard input and output and waits for it. SIGTERM,
// SIGINT and SIGHUP that reach zolt-node are passed on to zolt, which ends the call as a
// hang-up. Once zolt runs, zolt-node keeps no descriptor of the connection (of standard error
// too when error_is_connection), so the line closes when zolt ends. Gives zolt's exit code,
// 128 + the signal that ended it, or 127 when it didn't start, and the same in words in outcome
// ("exit 1", "signal 9", "zolt did not start").
int run_zolt(const NodeOptions& options, const NodeLock& lock, bool error_is_connection, std::string& outcome);

// A call on a link of its own rather than standard input and output: a descriptor that zolt
// inherits (ZOLT_LINK=fd:N) and what the caller's terminal is.
struct OwnLink {
  int fd = -1;
  const char* terminal = "vt";
  const char* charset = "utf-8";
};
// Starts zolt for such a call and does not wait: the caller reaps it (SIGCHLD). zolt gets no
// other descriptor of this process's above the standard ones, and /dev/null as standard input.
// The pid, or -1 when fork failed.
pid_t start_call(const NodeOptions& options, const NodeLock& lock, const OwnLink& link);
