#include "platform/posix/siphash.h"

#include <cstring>

namespace {

uint64_t little_endian_word(const uint8_t* bytes) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
}

uint64_t rotate(uint64_t word, int bits) { return (word << bits) | (word >> (64 - bits)); }

struct SipState {
  uint64_t v0, v1, v2, v3;
  void rounds(int count) {
    for (int i = 0; i < count; ++i) {
      v0 += v1;
      v1 = rotate(v1, 13) ^ v0;
      v0 = rotate(v0, 32);
      v2 += v3;
      v3 = rotate(v3, 16) ^ v2;
      v0 += v3;
      v3 = rotate(v3, 21) ^ v0;
      v2 += v1;
      v1 = rotate(v1, 17) ^ v2;
      v2 = rotate(v2, 32);
    }
  }
  void absorb(uint64_t word, int compression_rounds) {
    v3 ^= word;
    rounds(compression_rounds);
    v0 ^= word;
  }
};

}  // namespace

uint64_t siphash(int compression_rounds, int finalization_rounds, const uint8_t key[16], const void* bytes,
                 size_t length) {
  const uint64_t k0 = little_endian_word(key), k1 = little_endian_word(key + 8);
  SipState state{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                 k1 ^ 0x7465646279746573ull};
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  size_t whole = length - length % 8;
  for (size_t at = 0; at < whole; at += 8) state.absorb(little_endian_word(in + at), compression_rounds);
  // The last word: the bytes left over, and the length's low byte at the top.
  uint8_t last[8] = {};
  if (length > whole) std::memcpy(last, in + whole, length - whole);
  last[7] = static_cast<uint8_t>(length);
  state.absorb(little_endian_word(last), compression_rounds);
  state.v2 ^= 0xff;
  state.rounds(finalization_rounds);
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}
