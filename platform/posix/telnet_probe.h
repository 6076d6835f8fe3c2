#pragma once
// For tests: the state of the telnet negotiation that the codec keeps to itself.

// The peer has agreed to send in binary mode.
bool telnet_peer_binary();
