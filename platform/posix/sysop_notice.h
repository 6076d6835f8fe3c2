#pragma once
// The sysop's notice as the console and the spies show it.
#include <cstdint>

// The text over the top row, or nullptr when there is none to show.
const char* sysop_notice_text();
// A key typed at the console or a spy has been taken: the notice has been seen.
void sysop_notice_seen();
constexpr uint8_t sysop_notice_attr = 0x4F;  // bright white on red, as zolt-spy's own questions
