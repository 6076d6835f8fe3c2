#pragma once
// For tests: what the speaker model has been told, so that a tone can be checked without a speaker.
#include <cstdint>

unsigned speaker_port_writes(uint16_t port);  // writes to 42h, 43h or 61h since start
unsigned speaker_tones();                     // tones sounded: the speaker switched off after sounding
// The channel 2 divisors of the latest tone (those since the tone before it ended), oldest first.
int speaker_tone_divisors(uint16_t* divisors, int max);
