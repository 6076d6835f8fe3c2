// The keyed hash of the name tables is SipHash-1-3; the published vectors of SipHash-1-3 and
// SipHash-2-4 (key 00 01 .. 0f over the messages 00 01 .. of each length) check the rounds, the
// word order and the last, partial word.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/posix/siphash.h"

namespace {

struct Vector {
  size_t length;
  uint64_t sip13, sip24;
};

const Vector vectors[] = {
    {0, 0xabac0158050fc4dcull, 0x726fdb47dd0e0e31ull},  {1, 0xc9f49bf37d57ca93ull, 0x74f839c593dc67fdull},
    {7, 0xd3927d989bb11140ull, 0xab0200f58b01d137ull},  {8, 0x369095118d299a8eull, 0x93f5f5799a932462ull},
    {15, 0xd320d86d2a519956ull, 0xa129ca6149be45e5ull}, {16, 0xcc4fdd1a7d908b66ull, 0x3f2acc7f57c29bdbull},
    {63, 0x9d199062b7bbb3a8ull, 0x958a324ceb064572ull},
};

TEST(KeyedHash, GivesThePublishedVectors) {
  uint8_t key[16], message[64];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 64; ++i) message[i] = static_cast<uint8_t>(i);
  for (const Vector& v : vectors) {
    EXPECT_EQ(siphash(1, 3, key, message, v.length), v.sip13) << v.length;
    EXPECT_EQ(siphash(2, 4, key, message, v.length), v.sip24) << v.length;
  }
}

}  // namespace
