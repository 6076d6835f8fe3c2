#pragma once
// How many bytes from the start are not C0 controls (all at or above 20h), eight at a time: the
// interpreter and the text runs only ever stop at a control, and text has few of them.
#include <cstddef>
#include <cstdint>
#include <cstring>

inline size_t count_above_controls(const uint8_t* bytes, size_t size) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  size_t n = 0;
  for (; n + 8 <= size; n += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + n, 8);
    // Nonzero exactly when some byte of the word is below 20h.
    if ((word - 0x20 * ones) & ~word & 0x80 * ones) break;
  }
  while (n < size && bytes[n] >= 0x20) ++n;
  return n;
}
