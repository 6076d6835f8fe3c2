#pragma once
// SipHash with its round counts as parameters: 1 and 3 for the tables (keyed_hash), 2 and 4 for
// the published reference, which checks the rounds themselves.
#include <cstddef>
#include <cstdint>

uint64_t siphash(int compression_rounds, int finalization_rounds, const uint8_t key[16], const void* bytes,
                 size_t length);
