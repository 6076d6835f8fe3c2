#pragma once
// Text in the activity log is shown on terminals and read by scripts: a control byte written as
// it came could ring a bell, move the sysop's cursor, start an escape sequence or forge a line.
#include <cstddef>

// Appends text to out (length `used` so far, room for `size` bytes with the NUL) with every
// control written visibly: 0-31 as ^@ to ^_, 127 as ^?, the bytes 128-159 as M-^@ to M-^_ (the
// byte less 128 in the same form, as cat -v shows them), and the two-byte UTF-8 form of U+0080
// to U+009F as <U+0080> to <U+009F>. Every other byte stays as it is. Only whole characters
// or whole forms go in. Returns the new length.
size_t append_visible(char* out, size_t used, size_t size, const char* text);
