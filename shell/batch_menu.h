#pragma once

// BATCH: the entries of the batch menu.
void list_batch_menu();
// The last branch of the command table: runs the first entry whose keyword begins the line.
void run_batch_entry();
