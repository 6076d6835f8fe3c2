#pragma once
// Watching one node on this terminal: its screen painted by the console's own renderer, the
// keys typed here sent to it, until the sysop detaches or the call ends.
#include <cstdint>

enum class SpyEnd { Detached, CallEnded, HungUp, TerminalGone, NoTerminal };

// Ctrl-] leaves the node running; Ctrl-\ ends its call, after a y/N on the status line.
constexpr uint8_t spy_detach_key = 0x1D;
constexpr uint8_t spy_hang_up_key = 0x1C;

// Runs on the connected socket once the node's first picture has come (first). The terminal
// is raw meanwhile and is put back on every way out, signals included.
SpyEnd spy_session(int socket_fd, uint8_t node);
