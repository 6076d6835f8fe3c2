#include "screen/screen_state.h"

ScreenState screen;

void init_screen_state() { screen.cell_attr = 0x07; }
void place_cursor(uint8_t, uint8_t) {}
void clamp_cursor() {}
void put_cell() {}
void clear_to_end_of_row() {}
void delete_at_cursor() {}
void scroll_screen(uint8_t) {}
