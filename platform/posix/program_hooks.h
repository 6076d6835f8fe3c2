#pragma once
// The hooks of platform/programs.h as the platform calls them, and whether the sysop's screens
// still owe a repaint for what a program drew.
#include <cstddef>
#include <cstdint>

#include "platform/programs.h"

// An interactive program's bytes, drawn on the local screen; the repaint is owed from then on.
void program_output_draw(const uint8_t* bytes, size_t size);
void program_output_end();
// Whether a program's output has been drawn since the last repaint asked for here, and since when.
bool program_output_unpainted();
long long program_output_unpainted_since_ms();
// The console and the spies shown what was drawn.
void program_output_repaint();
void program_ended_badly(const char* command, const ProgramEnd& end);
