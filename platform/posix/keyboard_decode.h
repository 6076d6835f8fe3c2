#pragma once
// Keys from the bytes a terminal sends.
#include <cstddef>
#include <cstdint>

// One key from what a terminal sends, as the PC BIOS gives its character code: escape sequences
// of function, cursor and editing keys (and Alt with a key) give 0, the Backspace key's DEL
// gives 8, an ESC with nothing after it gives 27. Returns the bytes used, or 0 when the bytes
// are the start of a sequence that is still arriving (only while more_may_follow).
size_t decode_key(const uint8_t* bytes, size_t size, bool more_may_follow, uint8_t* code);
