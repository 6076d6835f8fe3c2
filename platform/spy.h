#pragma once
// The node's screen and keyboard offered to zolt-spy on a Unix socket of its own (ZOLT_SPY).
#include <cstddef>
#include <cstdint>

// Offers them unless ZOLT_SPY=off, for the node of the home directory, which is the current
// directory; once, at start. With a home that other machines share, their spies are told which
// machine the node is on and whom it serves (caller). False, with the reason, when they can't be
// offered or told: the call goes on without.
bool spy_start(uint8_t node, const char* caller, char* reason, size_t size);
