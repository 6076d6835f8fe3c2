#pragma once
// Platform-internal: DOS date and time words.
#include <cstdint>

// Packs host seconds as local date and time words, clamped to what the words hold: before 1980
// becomes 1980-01-01 00:00:00, after 2107 becomes 2107-12-31 23:59:58.
void dos_pack_time(int64_t seconds, uint16_t& date, uint16_t& time);
