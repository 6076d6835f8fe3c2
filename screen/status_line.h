#pragma once
// The status line on the top row, drawn straight into video memory.

void draw_status_line();
