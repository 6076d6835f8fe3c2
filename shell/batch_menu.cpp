#include "shell/batch_menu.h"

// The batch menu arrives with its own work; until then BATCH lists nothing and no entry runs.
void list_batch_menu() {}
void run_batch_entry() {}
