#pragma once

// The falling tone of a BEL in the output; returns when the tone is over.
void sound_alarm();
