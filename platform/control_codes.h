#pragma once
// The control codes of the PC character set that keys, the caller's stream and text files share.
#include <cstdint>

constexpr uint8_t ctrl_c = 0x03;           // stops a listing, a sweep or a display
constexpr uint8_t bell = 0x07;
constexpr uint8_t backspace = 0x08;
constexpr uint8_t tab = 0x09;
constexpr uint8_t line_feed = 0x0A;
constexpr uint8_t form_feed = 0x0C;
constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t ctrl_s = 0x13;           // holds output until the next key
constexpr uint8_t ctrl_v = 0x16;           // AVATAR: a command byte follows
constexpr uint8_t ctrl_y = 0x19;           // AVATAR: repeat a character
constexpr uint8_t ctrl_z = 0x1A;           // ends a text file
constexpr uint8_t esc = 0x1B;
constexpr uint8_t del = 0x7F;              // the Backspace key of most terminals
