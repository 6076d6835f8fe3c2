#pragma once

void draw_status_line();
