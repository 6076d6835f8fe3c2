#pragma once
// The PC character set in Unicode, as the console, the screen dump and a UTF-8 caller see it:
// every byte is a glyph.
#include <cstdint>

struct Cp437Glyph {
  char bytes[3];
  uint8_t length;
};

// UTF-8 of the glyph for a cell character; character 0 shows as a blank.
extern const Cp437Glyph* const cp437_glyphs;
// The Unicode code point of each glyph (0 for character 0).
extern const uint16_t* const cp437_codepoints;
