#pragma once
// A line for the sysop alone, never sent to the caller: it stands over the status line on the
// console and in the picture that every spy is sent, with one ring of their bells, until a key
// comes from the console or a spy (the key then goes on to the program as always).
void sysop_notice(const char* text);
