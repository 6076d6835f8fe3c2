#pragma once
// Decimal numbers as the arguments and the drop files hold them: leading white space, an
// optional sign, digits up to the first other character, 0 when there are none.
#include <cstdint>

// Kept in 16 bits.
uint16_t parse_number(const char* text);
// Linux hosts write the speed of today's links (115200, 4000000): kept in 32 bits, and a figure
// past them stops at the largest rather than wrapping, since only 0 is a local call.
uint32_t parse_speed(const char* text);
// Whether the text is a number and nothing else: digits, with blanks before and after and an
// optional minus before them allowed.
bool is_decimal(const char* text);
