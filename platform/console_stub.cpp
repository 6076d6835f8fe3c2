#include "platform/console.h"

void console_start(bool) {}
void console_refresh(bool) {}
void console_suspend() {}
void console_resume() {}
void console_shutdown() {}
void screen_dump_write() {}
