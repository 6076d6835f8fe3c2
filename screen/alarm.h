#pragma once
// The alarm tone for a bell byte in the caller's stream.

// The falling tone of a BEL in the output; returns when the tone is over.
void sound_alarm();
