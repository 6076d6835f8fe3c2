#include "shell/startup.h"

int start_call(int, char**) { return 1; }
void read_drop_file() {}
void load_startup_script() {}
void exit_to_home() { for (;;) {} }
