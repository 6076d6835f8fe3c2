#include "screen/status_line.h"

void draw_status_line() {}
