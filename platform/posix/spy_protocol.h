#pragma once
// What a node and zolt-spy say to each other on the node's spy socket, a Unix SOCK_SEQPACKET
// socket: each message is one packet, so a packet is never seen in part, and a node that has no
// room for a picture drops it whole. Both ends are the same build on the same host, so the
// cells go in the host's byte order.
#include <cstddef>
#include <cstdint>

#include "platform/video.h"

// The first byte of every packet.
enum SpyMessage : uint8_t {
  spy_picture = 'P',  // node to spy: the whole screen (SpyPicture)
  spy_bell = 'B',     // node to spy: one ring of the bell
  spy_keys = 'K',     // spy to node: key codes as the local keyboard gives them, up to spy_max_keys
  spy_hang_up = 'H',  // spy to node: end the call as a hang-up does
};

constexpr size_t spy_max_keys = 32;

struct SpyPicture {
  uint8_t kind = spy_picture;
  uint8_t cursor_row = 0, cursor_col = 0;
  uint8_t monochrome = 0;
  uint16_t cells[screen_rows * screen_columns] = {};
};
