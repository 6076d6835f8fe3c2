#pragma once
// The local screen's model: the cursor, the cell value, paging, and the operations on them.
#include <cstddef>
#include <cstdint>

struct ScreenState {
  int8_t cursor_col;
  int8_t cursor_row;
  uint8_t cell_char;
  uint8_t cell_attr;
  uint8_t paging;
  uint8_t status_live;
  uint8_t lines_since_pause;
  int8_t saved_col;
  int8_t saved_row;
};

extern ScreenState screen;

// Starts the count towards the next More pause as if the rows below the cursor had been shown,
// so that a page never runs past what the screen holds.
void count_lines_from_cursor();

// The More pause asks the caller for a key, which the caller's link below is not: the screen
// sits under the link (the link draws every byte it sends here), so the prompt and its wait
// are handed in once at start instead of included.
using MorePrompt = void (*)();
void init_screen_state(MorePrompt more_prompt);
void place_cursor(uint8_t col, uint8_t row);
void clamp_cursor();
void put_cell();
void clear_to_end_of_row();
void delete_at_cursor();
void scroll_screen(uint8_t lines);
// Draws the plain text at the start of the bytes, as the interpreter in Ground would draw it a
// byte at a time (glyphs, and CR and LF as its controls), and gives its length: it ends before
// any other control the interpreter acts on (BEL, BS, TAB, FF, ESC, Ctrl-V, Ctrl-Y).
size_t put_text_run(const uint8_t* bytes, size_t size);
